// WebHID as the web world's check sees it under Node.js: one controller granted to the page at
// start. It answers every report with the same report (ID and bytes), refuses a report with ID
// 0xee as a device does that fails the transfer, and the check makes it speak of itself and pull
// itself out (Module.fakeHid). Web Locks are the page's alone unless the check makes another page
// hold one (Module.fakeHid.holdElsewhere).
class FakeHidDevice extends EventTarget {
  constructor(vendorId, productId) {
    super();
    this.vendorId = vendorId;
    this.productId = productId;
    this.opened = false;
  }
  async open() {
    this.opened = true;
  }
  async sendReport(reportId, data) {
    if (!this.opened) throw new Error('not opened');
    Module.fakeHid.sent++;
    if (reportId === 0xee) throw new Error('transfer failed');
    setTimeout(() => this.speak(reportId, data), 2);
  }
  speak(reportId, bytes) {
    const data = new Uint8Array(64);
    data.set(bytes.slice(0, 64));
    const event = new Event('inputreport');
    event.reportId = reportId;
    event.data = new DataView(data.buffer);
    this.dispatchEvent(event);
  }
}

(() => {
  const hid = new EventTarget();
  const device = new FakeHidDevice(0x4b31, 0x9c02);
  const present = [device];
  hid.getDevices = async () => present.slice();
  const held = new Set();
  const locks = {
    request: async (name, options, callback) => {
      if (held.has(name)) {
        if (options.ifAvailable) return callback(null);
        throw new Error('only requests ifAvailable are expected');
      }
      held.add(name);
      try {
        return await callback({name: name});
      } finally {
        held.delete(name);
      }
    },
  };
  globalThis.navigator = {hid: hid, locks: locks};
  Module.fakeHid = {
    sent: 0,
    held: (name) => held.has(name),
    holdElsewhere: (name) => held.add(name),
    releaseElsewhere: (name) => held.delete(name),
    speak: (first) => device.speak(0, [first]),
    unplug: () => {
      const event = new Event('disconnect');
      event.device = device;
      hid.dispatchEvent(event);
    },
  };
})();
