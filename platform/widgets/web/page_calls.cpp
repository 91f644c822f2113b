// The page's side of the web window system. The elements and the input the page queued live in
// one object on the module (Module.updaterWindow), so the page's own script can reach them: it
// reads `guard` in its beforeunload handler and may queue a close (Module.updaterWindow.close()).
//
// Input is only queued here and taken when the window's thread pumps: a handler never runs from a
// DOM event (and nothing may call into the program while a wait has it suspended, as ASYNCIFY
// keeps one suspension at a time). Queuing wakes the world's wait (Module.updaterHid.wake), so a
// click is handled as soon as the program looks, not when its wait would have ended.
#include "platform/widgets/web/page_calls.h"

#include <emscripten.h>

#include <cstdlib>

namespace web_window {

namespace {

// Input kinds as the page numbers them: PageInput::Kind's order.
// clang-format off
EM_JS(void, PageStart, (), {
  if (Module.updaterWindow) return;
  const page = {input: [], elements: new Map(), forms: new Map(), guard: false};
  page.queue = (kind, element) => {
    page.input.push({kind: kind, element: element});
    const hid = Module.updaterHid;
    if (hid && hid.wake) hid.wake();
  };
  page.close = () => page.queue(2, 0);
  // Every control lies at its place in the form's area; the natives above every picture.
  page.add = (form, element, tag, tabIndex) => {
    const area = page.forms.get(form);
    const node = document.createElement(tag);
    node.hidden = true;
    node.style.position = 'absolute';
    node.style.boxSizing = 'border-box';
    node.style.margin = '0';
    node.dataset.element = element;
    if (tabIndex < 0) {
      area.appendChild(node);
    } else {
      // The keyboard reaches the natives in their tab order: the page's order of its elements.
      node.dataset.tab = tabIndex;
      node.style.zIndex = 100000;
      const after = [...area.children].find((other) => Number(other.dataset.tab) > tabIndex);
      area.insertBefore(node, after || null);
    }
    page.elements.set(element, node);
    return node;
  };
  Module.updaterWindow = page;
  // The live region a screen reader reads out at once when its text changes.
  let spoken = document.getElementById('spoken');
  if (!spoken) {
    spoken = document.createElement('div');
    spoken.id = 'spoken';
    document.body.appendChild(spoken);
  }
  spoken.setAttribute('aria-live', 'assertive');
  spoken.setAttribute('aria-atomic', 'true');
  spoken.setAttribute('role', 'status');
  page.spoken = spoken;
  // A change of the device pixel ratio (the page zoomed, the window moved to another screen):
  // a media query for the ratio stops matching, and a zoom resizes the page's viewport; either
  // is taken as a change only when the ratio differs from the one last told.
  let ratio = window.devicePixelRatio;
  const rescaled = () => {
    if (window.devicePixelRatio === ratio) return;
    ratio = window.devicePixelRatio;
    page.queue(3, 0);
  };
  const watchScale = () => {
    const query = matchMedia("(resolution: " + window.devicePixelRatio + "dppx)");
    query.addEventListener("change", () => {
      rescaled();
      watchScale();
    }, {once: true});
  };
  watchScale();
  window.addEventListener("resize", rescaled);
  window.addEventListener('beforeunload', (event) => {
    if (!page.guard) return;
    event.preventDefault();
    event.returnValue = "";
  });
  // Closing the page asks the program to close its window; whether the program gets a turn to do
  // it before the page goes is the browser's affair (it usually does not).
  window.addEventListener('pagehide', (event) => {
    if (!event.persisted) page.close();
  });
});

EM_JS(void, PageMakeForm, (int form, int width, int height, const char* colour, const char* font,
                           int fontPixels), {
  const page = Module.updaterWindow;
  let area = page.forms.size === 0 ? document.getElementById('form') : null;
  if (!area) {
    area = document.createElement('div');
    area.id = 'form' + form;
    document.body.appendChild(area);
  }
  area.replaceChildren();
  area.hidden = true;
  area.setAttribute('role', 'group');
  const style = area.style;
  style.position = 'relative';
  style.overflow = 'hidden';
  style.width = width + 'px';
  style.height = height + 'px';
  style.background = UTF8ToString(colour);
  style.fontFamily = '"' + UTF8ToString(font) + '", Tahoma, Arial, sans-serif';
  style.fontSize = fontPixels + 'px';
  page.forms.set(form, area);
});

EM_JS(void, PageShowForm, (int form, int shown), {
  const area = Module.updaterWindow.forms.get(form);
  if (area) area.hidden = !shown;
});

EM_JS(void, PageRemoveForm, (int form), {
  const page = Module.updaterWindow;
  const area = page.forms.get(form);
  if (!area) return;
  page.elements.forEach((node, element) => {
    if (area.contains(node)) page.elements.delete(element);
  });
  page.input = page.input.filter((input) => input.kind !== 2 || input.element !== form);
  if (area.id === 'form') {
    area.replaceChildren();
    area.hidden = true;
  } else {
    area.remove();
  }
  page.forms.delete(form);
});

EM_JS(void, PageSetTitle, (const char* title), {
  document.title = UTF8ToString(title);
});

EM_JS(void, PageSetWords, (int form, const char* name, const char* description, int announce), {
  const page = Module.updaterWindow;
  const area = page.forms.get(form);
  if (!area) return;
  area.setAttribute('aria-label', UTF8ToString(name));
  area.setAttribute('aria-description', UTF8ToString(description));
  if (announce) page.spoken.textContent = UTF8ToString(name);
});

EM_JS(void, PageMakePicture, (int form, int element, const char* source), {
  const page = Module.updaterWindow;
  const node = page.add(form, element, 'img', -1);
  // The form's words are the form's own (aria-label): a picture says nothing of itself.
  node.alt = "";
  node.draggable = false;
  node.style.userSelect = 'none';
  // Fetched now, while hidden: showing a picture later waits for nothing.
  node.src = UTF8ToString(source);
});

EM_JS(void, PageMakeButton, (int form, int element, int tabIndex), {
  const page = Module.updaterWindow;
  const node = page.add(form, element, 'button', tabIndex);
  node.type = 'button';
  node.style.font = 'inherit';
  node.style.padding = '0';
  node.addEventListener('click', () => page.queue(1, element));
});

EM_JS(void, PageMakeProgressBar, (int form, int element), {
  const page = Module.updaterWindow;
  const node = page.add(form, element, 'div', 1000000);
  node.setAttribute('role', 'progressbar');
  node.style.border = '1px solid #8c8c8c';
  node.style.background = '#e6e6e6';
  node.style.padding = '1px';
  const fill = document.createElement('div');
  fill.style.height = '100%';
  fill.style.width = '0';
  fill.style.background = '#06b025';
  node.appendChild(fill);
});

EM_JS(void, PageMakeMemo, (int form, int element), {
  const page = Module.updaterWindow;
  const node = page.add(form, element, 'textarea', 1000000);
  node.readOnly = true;
  node.style.resize = 'none';
  node.style.font = 'inherit';
});

EM_JS(void, PagePlace, (int element, int left, int top, int width, int height), {
  const node = Module.updaterWindow.elements.get(element);
  if (!node) return;
  node.style.left = left + 'px';
  node.style.top = top + 'px';
  node.style.width = width + 'px';
  node.style.height = height + 'px';
});

EM_JS(void, PageShow, (int element, int shown), {
  const node = Module.updaterWindow.elements.get(element);
  if (node) node.hidden = !shown;
});

EM_JS(void, PageStack, (int element, int level), {
  const node = Module.updaterWindow.elements.get(element);
  if (node) node.style.zIndex = level;
});

EM_JS(void, PageSetSource, (int element, const char* source), {
  const node = Module.updaterWindow.elements.get(element);
  if (node) node.src = UTF8ToString(source);
});

EM_JS(char*, PagePictureUrl, (const char* name, const unsigned char* bytes, int size), {
  const page = Module.updaterWindow;
  const key = UTF8ToString(name) + ':' + bytes + ':' + size;
  page.urls = page.urls || new Map();
  let url = page.urls.get(key);
  if (!url) {
    url = URL.createObjectURL(new Blob([HEAPU8.slice(bytes, bytes + size)], {type: 'image/png'}));
    page.urls.set(key, url);
  }
  const length = lengthBytesUTF8(url) + 1;
  const text = _malloc(length);
  stringToUTF8(url, text, length);
  return text;
});

EM_JS(void, PageEnable, (int element, int enabled), {
  const node = Module.updaterWindow.elements.get(element);
  if (node) node.disabled = !enabled;
});

EM_JS(void, PageSetCaption, (int element, const char* caption), {
  const node = Module.updaterWindow.elements.get(element);
  if (node) node.textContent = UTF8ToString(caption);
});

EM_JS(void, PageSetBar, (int element, int min, int max, int position), {
  const node = Module.updaterWindow.elements.get(element);
  if (!node) return;
  node.setAttribute('aria-valuemin', min);
  node.setAttribute('aria-valuemax', max);
  node.setAttribute('aria-valuenow', position);
  const share = max > min ? (position - min) / (max - min) : 0;
  // The value is told at once; the fill is drawn at most every 100 ms, the last value always. Each
  // drawing costs the page a rendering frame, and one a packet held up the exchange with the
  // device (the browser's turns went to frames instead of the device's answers).
  node.fillWidth = (100 * share) + '%';
  if (node.fillTimer) return;
  const draw = () => {
    node.fillTimer = null;
    node.fillDrawn = performance.now();
    node.firstChild.style.width = node.fillWidth;
  };
  const wait = node.fillDrawn === undefined ? 0 : node.fillDrawn + 100 - performance.now();
  if (wait <= 0) {
    draw();
  } else {
    node.fillTimer = setTimeout(draw, wait);
  }
});

EM_JS(void, PageSetMemoText, (int element, const char* text), {
  const node = Module.updaterWindow.elements.get(element);
  if (node) node.value = UTF8ToString(text);
});

EM_JS(double, PageDevicePixelRatio, (), {
  return window.devicePixelRatio || 1;
});

EM_JS(int, PageNextInput, (int* element), {
  const page = Module.updaterWindow;
  if (!page || page.input.length === 0) return 0;
  const input = page.input.shift();
  HEAP32[element >> 2] = input.element;
  return input.kind;
});

EM_JS(int, PageHasInput, (), {
  const page = Module.updaterWindow;
  return page && page.input.length > 0 ? 1 : 0;
});

EM_JS(void, PageGuardClose, (int guard), {
  Module.updaterWindow.guard = !!guard;
});

EM_JS(void, PageShowMessage, (const char* message), {
  const text = UTF8ToString(message);
  console.error(text);
  let notice = document.getElementById('notice');
  if (!notice) {
    notice = document.createElement('p');
    notice.id = 'notice';
    document.body.prepend(notice);
  }
  notice.textContent = text;
  notice.hidden = false;
});
// clang-format on

}  // namespace

void StartPage() {
  PageStart();
}

void MakeForm(int form, int width, int height, const std::string& colour, const std::string& font,
              int fontPixels) {
  PageMakeForm(form, width, height, colour.c_str(), font.c_str(), fontPixels);
}

void ShowFormElement(int form, bool shown) {
  PageShowForm(form, shown ? 1 : 0);
}

void RemoveForm(int form) {
  PageRemoveForm(form);
}

void SetPageTitle(const std::string& title) {
  PageSetTitle(title.c_str());
}

void SetFormWords(int form, const std::string& name, const std::string& description,
                  bool announce) {
  PageSetWords(form, name.c_str(), description.c_str(), announce ? 1 : 0);
}

void MakePicture(int form, int element, const std::string& source) {
  PageMakePicture(form, element, source.c_str());
}

void MakeButton(int form, int element, int tabIndex) {
  PageMakeButton(form, element, tabIndex);
}

void MakeProgressBar(int form, int element) {
  PageMakeProgressBar(form, element);
}

void MakeMemo(int form, int element) {
  PageMakeMemo(form, element);
}

void PlaceElement(int element, int left, int top, int width, int height) {
  PagePlace(element, left, top, width, height);
}

void ShowElement(int element, bool shown) {
  PageShow(element, shown ? 1 : 0);
}

void StackElement(int element, int level) {
  PageStack(element, level);
}

void SetPictureSource(int element, const std::string& source) {
  PageSetSource(element, source.c_str());
}

std::string PictureUrl(const std::string& name, const unsigned char* bytes, int size) {
  char* url = PagePictureUrl(name.c_str(), bytes, size);
  std::string text(url);
  std::free(url);
  return text;
}

void EnableElement(int element, bool enabled) {
  PageEnable(element, enabled ? 1 : 0);
}

void SetButtonCaption(int element, const std::string& caption) {
  PageSetCaption(element, caption.c_str());
}

void SetBar(int element, int min, int max, int position) {
  PageSetBar(element, min, max, position);
}

void SetMemoText(int element, const std::string& text) {
  PageSetMemoText(element, text.c_str());
}

double DevicePixelRatio() {
  return PageDevicePixelRatio();
}

PageInput NextPageInput() {
  int element = 0;
  const int kind = PageNextInput(&element);
  return PageInput{static_cast<PageInput::Kind>(kind), element};
}

bool HasPageInput() {
  return PageHasInput() != 0;
}

void GuardPageClose(bool guard) {
  PageGuardClose(guard ? 1 : 0);
}

void ShowPageMessage(const std::string& message) {
  PageShowMessage(message.c_str());
}

}  // namespace web_window
