// The page's side of the web world. The devices, their listeners and the news they leave live in
// one object on the module (Module.updaterHid), so that the page's own script can hand over a
// device the user chose (Module.updaterHid.grant(device), after navigator.hid.requestDevice in a
// click's handler, where the browser allows it).
//
// News is only queued here and taken by the world when the window's thread looks: nothing calls
// into the program while a wait has it suspended (ASYNCIFY allows one suspension at a time).
#include "platform/win/web/webhid_calls.h"

#include <emscripten.h>

#include <algorithm>

namespace web_win {

namespace {

// News kinds as the page numbers them: HidNews::Kind's order.
// clang-format off
EM_ASYNC_JS(int, WebHidStart, (), {
  const hid = {news: [], byId: new Map(), ids: new Map(), nextId: 1, wake: null, hops: []};
  hid.push = (news) => {
    hid.news.push(news);
    if (hid.wake) hid.wake();
  };
  hid.grant = (device) => {
    if (hid.ids.has(device)) return hid.ids.get(device);
    const id = hid.nextId++;
    hid.ids.set(device, id);
    hid.byId.set(id, device);
    device.addEventListener('inputreport', (event) => {
      const data = new Uint8Array(event.data.buffer, event.data.byteOffset, event.data.byteLength);
      const bytes = new Uint8Array(data.length + 1);
      bytes[0] = event.reportId;
      bytes.set(data, 1);
      hid.push({kind: 3, device: id, bytes: bytes});
    });
    hid.push({kind: 1, device: id, vendorId: device.vendorId, productId: device.productId});
    return id;
  };
  hid.withdraw = (device) => {
    const id = hid.ids.get(device);
    if (id === undefined) return;
    hid.ids.delete(device);
    hid.byId.delete(id);
    hid.push({kind: 2, device: id});
  };
  // A message channel's turn comes as soon as the event loop has run what is due; a timer's
  // shortest delay is clamped to 4 ms once timers nest, as every wait's would.
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    const next = hid.hops.shift();
    if (next) next();
  };
  hid.hop = (resolve) => {
    hid.hops.push(resolve);
    channel.port2.postMessage(0);
  };
  Module.updaterHid = hid;
  if (typeof navigator === 'undefined' || !navigator.hid) return 0;
  navigator.hid.addEventListener('connect', (event) => hid.grant(event.device));
  navigator.hid.addEventListener('disconnect', (event) => hid.withdraw(event.device));
  try {
    for (const device of await navigator.hid.getDevices()) hid.grant(device);
  } catch (error) {
    return 0;
  }
  return 1;
});

EM_JS(int, WebHidNextNews, (int* fields, double* serial, unsigned char* bytes, int capacity), {
  const hid = Module.updaterHid;
  if (!hid || hid.news.length === 0) return 0;
  const news = hid.news.shift();
  const at = fields >> 2;
  HEAP32[at] = news.device || 0;
  HEAP32[at + 1] = news.ok ? 1 : 0;
  HEAP32[at + 2] = news.vendorId || 0;
  HEAP32[at + 3] = news.productId || 0;
  HEAP32[at + 4] = 0;
  HEAPF64[serial >> 3] = news.serial || 0;
  if (news.bytes) {
    const length = Math.min(news.bytes.length, capacity);
    HEAPU8.set(news.bytes.subarray(0, length), bytes);
    HEAP32[at + 4] = length;
  }
  return news.kind;
});

EM_ASYNC_JS(int, WebHidOpen, (int id), {
  const device = Module.updaterHid && Module.updaterHid.byId.get(id);
  if (!device) return 0;
  try {
    if (!device.opened) await device.open();
    return 1;
  } catch (error) {
    return 0;
  }
});

EM_ASYNC_JS(int, WebHidClaim, (int id), {
  const hid = Module.updaterHid;
  const device = hid && hid.byId.get(id);
  if (!device) return 0;
  if (typeof navigator === 'undefined' || !navigator.locks) return 1;
  hid.claims = hid.claims || new Map();
  if (hid.claims.has(id)) return 1;
  const hex = (n) => n.toString(16).padStart(4, '0');
  const name = 'updater-device-' + hex(device.vendorId) + ':' + hex(device.productId);
  const granted = await new Promise((answer) => {
    navigator.locks.request(name, {ifAvailable: true}, (lock) => {
      if (!lock) {
        answer(false);
        return undefined;
      }
      // Held until released here, or until the page goes.
      return new Promise((release) => {
        hid.claims.set(id, release);
        answer(true);
      });
    }).catch(() => answer(false));
  });
  if (!granted && Module.onDeviceHeld) Module.onDeviceHeld();
  return granted ? 1 : 0;
});

EM_JS(void, WebHidRelease, (int id), {
  const hid = Module.updaterHid;
  const release = hid && hid.claims && hid.claims.get(id);
  if (!release) return;
  hid.claims.delete(id);
  release();
});

EM_JS(int, WebHidSend, (int id, double serial, const unsigned char* bytes, int length), {
  const hid = Module.updaterHid;
  const device = hid && hid.byId.get(id);
  if (!device || !device.opened || length < 1) return 0;
  const reportId = HEAPU8[bytes];
  const data = HEAPU8.slice(bytes + 1, bytes + length);
  device.sendReport(reportId, data).then(
      () => hid.push({kind: 4, serial: serial, ok: true}),
      () => hid.push({kind: 4, serial: serial, ok: false}));
  return 1;
});

EM_ASYNC_JS(void, WebHidAwaitNews, (double ms), {
  const hid = Module.updaterHid;
  if (hid.news.length > 0) return;
  await new Promise((resolve) => {
    let timer = null;
    let settled = false;
    const done = () => {
      if (settled) return;
      settled = true;
      if (timer !== null) clearTimeout(timer);
      if (hid.wake === done) hid.wake = null;
      resolve();
    };
    hid.wake = done;
    if (ms >= 4) {
      timer = setTimeout(done, ms);
    } else if (ms >= 0) {
      hid.hop(done);
    }
  });
});

EM_ASYNC_JS(void, WebPagePause, (double ms), {
  const hid = Module.updaterHid;
  await new Promise((resolve) => {
    if (ms >= 4 || !hid) {
      setTimeout(resolve, ms);
    } else {
      hid.hop(resolve);
    }
  });
});
// clang-format on

constexpr int kReportCapacity = 4096;

}  // namespace

bool StartWebHid() {
  return WebHidStart() != 0;
}

HidNews NextHidNews() {
  int fields[5] = {};
  double serial = 0;
  std::vector<std::uint8_t> bytes(kReportCapacity);
  const int kind = WebHidNextNews(fields, &serial, bytes.data(), kReportCapacity);
  HidNews news;
  if (kind < 1 || kind > 4) {
    return news;
  }
  news.kind = static_cast<HidNews::Kind>(kind);
  news.device = fields[0];
  news.ok = fields[1] != 0;
  news.vendorId = static_cast<std::uint16_t>(fields[2]);
  news.productId = static_cast<std::uint16_t>(fields[3]);
  news.serial = static_cast<std::uint64_t>(serial);
  bytes.resize(static_cast<std::size_t>(std::clamp(fields[4], 0, kReportCapacity)));
  news.bytes = std::move(bytes);
  return news;
}

bool OpenHidDevice(int device) {
  return WebHidOpen(device) != 0;
}

bool ClaimHidDevice(int device) {
  return WebHidClaim(device) != 0;
}

void ReleaseHidDevice(int device) {
  WebHidRelease(device);
}

bool SendHidReport(int device, std::uint64_t serial, const std::uint8_t* bytes,
                   std::size_t length) {
  return WebHidSend(device, static_cast<double>(serial), bytes, static_cast<int>(length)) != 0;
}

void AwaitHidNews(double ms) {
  WebHidAwaitNews(ms);
}

void PauseForMs(double ms) {
  WebPagePause(ms);
}

double PageClockMs() {
  return emscripten_get_now();
}

}  // namespace web_win
