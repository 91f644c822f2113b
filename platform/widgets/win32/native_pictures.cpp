// The Windows Imaging Component behind native_pictures.h: the system's own PNG codec, so that the
// program carries none.

// clang-format off
#include "platform/win/native/windows_headers.h"
#include <objbase.h>
#include <wincodec.h>
// clang-format on

#include <cstring>

#include "platform/widgets/win32/native_pictures.h"

namespace win32_native {

namespace {

// Releases a COM interface when it goes out of scope.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() {
    if (p_ != nullptr) {
      p_->Release();
    }
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  // For calls that return an interface through a pointer argument. It does not release a pointer
  // already held, so each ComRef is filled only once.
  T** out() { return &p_; }
  T* operator->() const { return p_; }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

// One factory for the process. COM is started on the first use, on the window's thread (the only
// thread that draws); a thread already in another apartment keeps its own.
IWICImagingFactory* Factory() {
  // Initialised once, so a failure is remembered as null and both DecodePng and SavePng then
  // return false on each call.
  static IWICImagingFactory* factory = [] {
    HRESULT started = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    (void)started;
    IWICImagingFactory* made = nullptr;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, reinterpret_cast<void**>(&made)))) {
      return static_cast<IWICImagingFactory*>(nullptr);
    }
    return made;
  }();
  return factory;
}

}  // namespace

// Chains stream, decoder, first frame and format converter, and the pixels are produced when
// CopyPixels pulls them through. Any failing step returns false with out untouched, since the
// result is built in a local and moved at the end.
bool DecodePng(const std::uint8_t* data, std::size_t size, Pixels& out) {
  IWICImagingFactory* factory = Factory();
  // The upper bound also keeps the cast of size to DWORD below from losing bits.
  if (factory == nullptr || data == nullptr || size == 0 || size > 0x7FFFFFFF) {
    return false;
  }
  ComRef<IWICStream> stream;
  // The stream reads the caller's memory in place rather than copying it, so data must stay valid
  // until the pixels are copied out. The const_cast only satisfies the signature.
  if (FAILED(factory->CreateStream(stream.out())) ||
      FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(data), static_cast<DWORD>(size)))) {
    return false;
  }
  ComRef<IWICBitmapDecoder> decoder;
  if (FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                              decoder.out()))) {
    return false;
  }
  ComRef<IWICBitmapFrameDecode> frame;
  if (FAILED(decoder->GetFrame(0, frame.out()))) {
    return false;
  }
  ComRef<IWICFormatConverter> converter;
  // Whatever layout the PNG has, such as palette, grey or straight alpha, comes out as
  // premultiplied 32-bit BGRA, the form Pixels promises.
  if (FAILED(factory->CreateFormatConverter(converter.out())) ||
      FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppPBGRA,
                                   WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom))) {
    return false;
  }
  UINT width = 0, height = 0;
  // The limit keeps the UINT arithmetic below in range: 16384 * 4 * 16384 is 1,073,741,824 bytes,
  // which still fits in 32 bits.
  if (FAILED(converter->GetSize(&width, &height)) || width == 0 || height == 0 || width > 16384 ||
      height > 16384) {
    return false;
  }
  Pixels pixels;
  pixels.width = static_cast<int>(width);
  pixels.height = static_cast<int>(height);
  pixels.bgra.resize(std::size_t{width} * height);
  const UINT stride = width * 4;
  if (FAILED(converter->CopyPixels(nullptr, stride, stride * height,
                                   reinterpret_cast<BYTE*>(pixels.bgra.data())))) {
    return false;
  }
  out = std::move(pixels);
  return true;
}

bool SavePng(const Pixels& pixels, const std::string& path) {
  IWICImagingFactory* factory = Factory();
  // The size must match exactly, because the loops below index bgra by width and height without
  // further checks.
  if (factory == nullptr || pixels.width <= 0 || pixels.height <= 0 ||
      pixels.bgra.size() != std::size_t(pixels.width) * std::size_t(pixels.height)) {
    return false;
  }
  // The path is read in the system's ANSI code page, not as UTF-8. Passing -1 makes the count
  // include the terminating null.
  const int chars = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  if (chars <= 0) {
    return false;
  }
  std::wstring widePath(static_cast<std::size_t>(chars), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, widePath.data(), chars);

  ComRef<IWICStream> stream;
  if (FAILED(factory->CreateStream(stream.out())) ||
      FAILED(stream->InitializeFromFilename(widePath.c_str(), GENERIC_WRITE))) {
    return false;
  }
  ComRef<IWICBitmapEncoder> encoder;
  if (FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.out())) ||
      FAILED(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache))) {
    return false;
  }
  ComRef<IWICBitmapFrameEncode> frame;
  if (FAILED(encoder->CreateNewFrame(frame.out(), nullptr)) || FAILED(frame->Initialize(nullptr)) ||
      FAILED(frame->SetSize(static_cast<UINT>(pixels.width), static_cast<UINT>(pixels.height)))) {
    return false;
  }
  // The window is opaque: the picture is written without an alpha channel.
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  // The format is passed in and out: the encoder may replace it with the nearest one it supports,
  // so the branches below test what came back rather than what was asked for.
  if (FAILED(frame->SetPixelFormat(&format))) {
    return false;
  }
  const UINT width = static_cast<UINT>(pixels.width);
  const UINT height = static_cast<UINT>(pixels.height);
  std::vector<BYTE> rows;
  UINT stride = 0;
  std::vector<std::uint32_t> opaque;
  const BYTE* source = nullptr;
  if (IsEqualGUID(format, GUID_WICPixelFormat24bppBGR)) {
    // Rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and gets 16, while
    // a width of 4 needs 12 and stays at 12.
    stride = (width * 3 + 3) & ~3u;
    rows.assign(std::size_t{stride} * height, 0);
    for (UINT y = 0; y < height; ++y) {
      for (UINT x = 0; x < width; ++x) {
        const std::uint32_t p = pixels.bgra[std::size_t{y} * width + x];
        BYTE* d = &rows[std::size_t{y} * stride + x * 3];
        // Blue is the lowest byte of each pixel, then green, then red. The top byte, alpha, is
        // dropped, so 0xFF102030 is written as 30 20 10.
        d[0] = static_cast<BYTE>(p & 0xFF);
        d[1] = static_cast<BYTE>((p >> 8) & 0xFF);
        d[2] = static_cast<BYTE>((p >> 16) & 0xFF);
      }
    }
    source = rows.data();
  } else if (IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA) ||
             IsEqualGUID(format, GUID_WICPixelFormat32bppBGR)) {
    // The encoder asked for 32-bit pixels instead: hand it ours, made opaque.
    stride = width * 4;
    // Works on a copy because the caller's pixels are const. It is declared outside the branch so
    // that source stays valid until WritePixels.
    opaque = pixels.bgra;
    for (std::uint32_t& p : opaque) {
      p |= 0xFF000000u;
    }
    source = reinterpret_cast<const BYTE*>(opaque.data());
  } else {
    return false;
  }
  // The frame has to be committed before the encoder, which then completes the file.
  if (FAILED(frame->WritePixels(height, stride, stride * height, const_cast<BYTE*>(source))) ||
      FAILED(frame->Commit()) || FAILED(encoder->Commit())) {
    return false;
  }
  return true;
}

}  // namespace win32_native
