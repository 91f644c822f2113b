/*
 * Answers the hidraw ioctls that describe a device, and holds two string helpers. Each answer
 * resolves the client's result buffer, fills it, completes the request and then drops the buffer's
 * reference.
 */
#include "tests/linux/hidraw_answers.h"

#include <umockdev.h>

#include <linux/hidraw.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace hidraw_answers {

namespace {

// The request's result buffer of size bytes, or null once the request has ended with EFAULT.
UMockdevIoctlData* ResultBuffer(UMockdevIoctlClient* client, std::size_t size) {
  GError* error = nullptr;
  // The ioctl's argument is a pointer, and this resolves the memory it points to. The caller must
  // unref a non-null result.
  UMockdevIoctlData* data =
      umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, size, &error);
  if (data == nullptr) {
    g_clear_error(&error);
    umockdev_ioctl_client_complete(client, -1, EFAULT);
  }
  return data;
}

}  // namespace

std::string Format(const char* format, unsigned a, unsigned b, unsigned c) {
  char text[128];
  // Text beyond 127 characters is cut. Numbers the format does not use are ignored.
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

std::string Take(gchar* text) {
  std::string copy = text == nullptr ? "" : text;
  g_free(text);
  return copy;
}

bool AnswerDescriptionQuery(UMockdevIoctlClient* client, std::uint16_t vendorId,
                            std::uint16_t productId, const std::vector<std::uint8_t>& descriptor) {
  const gulong request = umockdev_ioctl_client_get_request(client);
  if (request == HIDIOCGRAWINFO) {
    // On null the request has already ended with EFAULT, so true is still returned and the caller
    // does not complete it twice.
    if (UMockdevIoctlData* data = ResultBuffer(client, sizeof(hidraw_devinfo))) {
      hidraw_devinfo info{};
      info.bustype = 3;  // BUS_USB
      // The kernel's fields are signed: 0x9c02 is stored as -25598, with the same bits.
      info.vendor = static_cast<__s16>(vendorId);
      info.product = static_cast<__s16>(productId);
      std::memcpy(data->data, &info, sizeof info);
      umockdev_ioctl_client_complete(client, 0, 0);
      g_object_unref(data);
    }
    return true;
  }
  if (request == HIDIOCGRDESCSIZE) {
    if (UMockdevIoctlData* data = ResultBuffer(client, sizeof(int))) {
      const int size = static_cast<int>(descriptor.size());
      std::memcpy(data->data, &size, sizeof size);
      umockdev_ioctl_client_complete(client, 0, 0);
      g_object_unref(data);
    }
    return true;
  }
  if (request == HIDIOCGRDESC) {
    if (UMockdevIoctlData* data = ResultBuffer(client, sizeof(hidraw_report_descriptor))) {
      auto* out = reinterpret_cast<hidraw_report_descriptor*>(data->data);
      out->size = static_cast<__u32>(descriptor.size());
      // The descriptor must fit the structure's fixed value array.
      std::memcpy(out->value, descriptor.data(), descriptor.size());
      umockdev_ioctl_client_complete(client, 0, 0);
      g_object_unref(data);
    }
    return true;
  }
  // Nothing was completed here, so the caller has to end the request itself.
  return false;
}

}  // namespace hidraw_answers
