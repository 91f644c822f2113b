#include "bench/bench_world.h"

#include "app/form1.h"
#include "platform/widgets/application.h"

namespace bench {

sim::TestDriver& World() {
  // Never destroyed: the benchmarks may run in any order, and the world must outlive them all.
  static sim::TestDriver* const world = [] {
    auto* driver = new sim::TestDriver();
    driver->Start([] { Application->CreateForm(Form1); });
    driver->RunFor(1000);
    return driver;
  }();
  return *world;
}

void Settle() {
  World().RunFor(1000);
}

}  // namespace bench
