// What a program running in controller-bed tells the bed: plug the controller in, pull it out.
// The bed names its control FIFO in the environment of the programs it starts.
#pragma once

#include <string>

namespace bed {

// Writes one command line ("plug", "unplug") to the bed's control FIFO; false when the program
// does not run in a bed or the FIFO cannot be written.
bool TellBed(const std::string& command);

}  // namespace bed
