// WebHID under Node.js as the seam rules' program sees it in the bed, without a browser: the
// controller's bootloader (4b31:9c02) granted to the page at start, answering every report with
// the report whose packet number (bytes 4-7 after the report ID, little-endian) is one more, and
// the harness's binding bedControl("unplug" | "plug"), which pulls the device out (disconnect)
// or plugs in a new one (connect, a new HIDDevice object as the browser gives).
class FakeBootloader extends EventTarget {
  constructor() {
    super();
    this.vendorId = 0x4b31;
    this.productId = 0x9c02;
    this.opened = false;
    this.present = true;
  }
  async open() {
    if (!this.present) throw new Error('device gone');
    this.opened = true;
  }
  async sendReport(reportId, data) {
    if (!this.opened || !this.present) throw new Error('not opened');
    const answer = new Uint8Array(64);
    answer.set(data.slice(0, 64));
    const view = new DataView(answer.buffer);
    view.setUint32(4, (view.getUint32(4, true) + 1) >>> 0, true);
    setTimeout(() => {
      if (!this.present) return;
      const event = new Event('inputreport');
      event.reportId = reportId;
      event.data = new DataView(answer.buffer);
      this.dispatchEvent(event);
    }, 1);
  }
}

(() => {
  const hid = new EventTarget();
  let present = [new FakeBootloader()];
  hid.getDevices = async () => present.slice();
  globalThis.navigator = {hid: hid};
  const announce = (kind, device) => {
    const event = new Event(kind);
    event.device = device;
    hid.dispatchEvent(event);
  };
  globalThis.bedControl = (command) => {
    setTimeout(() => {
      if (command === 'unplug') {
        for (const device of present) {
          device.present = false;
          device.opened = false;
          announce('disconnect', device);
        }
        present = [];
      } else if (command === 'plug' && present.length === 0) {
        const device = new FakeBootloader();
        present = [device];
        announce('connect', device);
      }
    }, 5);
  };
})();
