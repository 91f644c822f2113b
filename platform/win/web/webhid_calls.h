// The page's side of the web world, behind plain C++ calls: the WebHID devices the user granted,
// the news their promises and events leave (input reports, writes that ended, devices that came
// or went), and the waits that give the browser's event loop its turn. Only webhid_calls.cpp
// holds JavaScript; the world itself is written against these calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace web_win {

// What happened on the page since the world last looked, in the order it happened.
struct HidNews {
  enum class Kind {
    None,     // nothing more
    Plugged,  // a device is granted and present (at start, after the user chose one, plugged in)
    Gone,     // a device was pulled out or its grant withdrawn
    Input,    // an input report: bytes are the report ID and the report
    Written,  // a write ended: ok says whether the device took it
  } kind = Kind::None;
  int device = 0;            // the page's number for the device (Plugged, Gone, Input)
  std::uint64_t serial = 0;  // the write's serial (Written)
  bool ok = false;
  std::uint16_t vendorId = 0;  // Plugged
  std::uint16_t productId = 0;
  std::vector<std::uint8_t> bytes;  // Input
};

// Starts listening for devices, input reports and the user's choices; the devices already
// granted to the page become Plugged news. Waits for the browser's answer (ASYNCIFY). False
// when the browser has no WebHID.
bool StartWebHid();

// The next piece of news, Kind::None when there is none. Never waits.
HidNews NextHidNews();

// Opens the device for transfers (a device the page has opened already stays open). Waits for
// the browser's answer; false when it refused or the device has gone.
bool OpenHidDevice(int device);

// Claims the device for this page among every page of its origin (a Web Lock named after its
// vendor and product ID), as the Linux programs' lock on the node does among programs. Waits for
// the browser's answer; false when another page holds it (the page is told: onDeviceHeld), true
// too where the browser has no locks.
bool ClaimHidDevice(int device);

// Gives up the claim (the next page may take it). The claim also ends with the page.
void ReleaseHidDevice(int device);

// Starts sending one report: bytes[0] is the report ID, the rest the report. Its end arrives as
// Written news with serial. False when it could not start (the device has gone).
bool SendHidReport(int device, std::uint64_t serial, const std::uint8_t* bytes, std::size_t length);

// Gives the browser's event loop its turn until news arrives or ms have passed (negative: for as
// long as it takes). Waits under 4 ms are one turn of a message channel, as a timer's shortest
// delay is clamped to 4 ms; the caller asks again with the time left.
void AwaitHidNews(double ms);

// Gives the browser's event loop its turn for ms, whatever arrives meanwhile.
void PauseForMs(double ms);

// The page's clock in milliseconds (monotonic, fractions included).
double PageClockMs();

}  // namespace web_win
