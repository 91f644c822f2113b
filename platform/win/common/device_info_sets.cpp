// SetupAPI's device-information sets in the worlds that are not Windows: a snapshot of the
// interfaces present when the set is made, members by index, detail records of the sizes Windows
// reports and refuses; the device nodes they name, their parents and their location paths.
#include <cstddef>
#include <cstring>

#include "platform/win/common/hosted_system.h"

namespace win_common {

namespace {

constexpr win::DWORD kSpintActive = 0x00000001;

}  // namespace

HostedSystem::InfoSet* HostedSystem::FindSet(win::HDEVINFO handle) {
  auto it = sets_.find(KeyOf(handle));
  return it == sets_.end() ? nullptr : &it->second;
}

win::HDEVINFO HostedSystem::SetupDiGetClassDevsA(const win::GUID* ClassGuid,
                                                 win::LPCSTR /*Enumerator*/,
                                                 win::HWND /*hwndParent*/, win::DWORD Flags) {
  CatchUp();
  if (Hits(faults_.classDevsFails)) {
    Fail(win::ERROR_NOT_ENOUGH_MEMORY);
    return win::INVALID_HANDLE_VALUE;
  }
  const bool allClasses = (Flags & win::DIGCF_ALLCLASSES) != 0;
  if (ClassGuid == nullptr && !allClasses) {
    Fail(win::ERROR_INVALID_PARAMETER);
    return win::INVALID_HANDLE_VALUE;
  }
  InfoSet set;
  // Only device interfaces are listed, and only those present now: interfaces that come or go
  // later do not change the set.
  if ((Flags & win::DIGCF_DEVICEINTERFACE) != 0) {
    for (InterfaceKind kind : {InterfaceKind::Hid, InterfaceKind::Usb}) {
      const win::GUID& guid = ClassGuidOf(kind);
      if (!allClasses && !(*ClassGuid == guid)) {
        continue;
      }
      const std::optional<std::vector<ListedInterface>> present = ListInterfaces(kind);
      if (!present) {
        Fail(win::ERROR_GEN_FAILURE);
        return win::INVALID_HANDLE_VALUE;
      }
      for (const ListedInterface& listed : *present) {
        set.entries.push_back({guid, listed.path, NodeOfInterface(guid, listed)});
      }
    }
  }
  const std::uintptr_t key = handles_.Next();
  sets_.emplace(key, std::move(set));
  last_error_ = win::ERROR_SUCCESS;
  return HandleOf(key);
}

win::BOOL HostedSystem::SetupDiEnumDeviceInterfaces(
    win::HDEVINFO DeviceInfoSet, win::PSP_DEVINFO_DATA /*DeviceInfoData*/,
    const win::GUID* InterfaceClassGuid, win::DWORD MemberIndex,
    win::PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData) {
  CatchUp();
  InfoSet* set = FindSet(DeviceInfoSet);
  if (set == nullptr) {
    return Fail(win::ERROR_INVALID_HANDLE);
  }
  if (InterfaceClassGuid == nullptr || DeviceInterfaceData == nullptr) {
    return Fail(win::ERROR_INVALID_PARAMETER);
  }
  if (DeviceInterfaceData->cbSize != sizeof(win::SP_DEVICE_INTERFACE_DATA)) {
    return Fail(win::ERROR_INVALID_USER_BUFFER);
  }
  // The index counts the members of the class asked for; a set holds one class unless it was made
  // for all of them.
  win::DWORD seen = 0;
  for (std::size_t i = 0; i < set->entries.size(); ++i) {
    if (!(set->entries[i].classGuid == *InterfaceClassGuid)) {
      continue;
    }
    if (seen++ == MemberIndex) {
      DeviceInterfaceData->InterfaceClassGuid = set->entries[i].classGuid;
      DeviceInterfaceData->Flags = kSpintActive;
      // Which entry of its set the record names, for the detail query; Windows keeps a private
      // pointer here.
      DeviceInterfaceData->Reserved = i + 1;
      last_error_ = win::ERROR_SUCCESS;
      return win::TRUE;
    }
  }
  return Fail(win::ERROR_NO_MORE_ITEMS);
}

win::BOOL HostedSystem::SetupDiGetDeviceInterfaceDetailA(
    win::HDEVINFO DeviceInfoSet, win::PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
    win::PSP_DEVICE_INTERFACE_DETAIL_DATA_A DeviceInterfaceDetailData,
    win::DWORD DeviceInterfaceDetailDataSize, win::LPDWORD RequiredSize,
    win::PSP_DEVINFO_DATA DeviceInfoData) {
  CatchUp();
  InfoSet* set = FindSet(DeviceInfoSet);
  if (set == nullptr) {
    return Fail(win::ERROR_INVALID_HANDLE);
  }
  if (DeviceInterfaceData == nullptr ||
      DeviceInterfaceData->cbSize != sizeof(win::SP_DEVICE_INTERFACE_DATA) ||
      DeviceInterfaceData->Reserved == 0 || DeviceInterfaceData->Reserved > set->entries.size()) {
    return Fail(win::ERROR_INVALID_PARAMETER);
  }
  const InfoSetEntry& entry = set->entries[DeviceInterfaceData->Reserved - 1];
  constexpr std::size_t fixed = offsetof(win::SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
  const auto needed = static_cast<win::DWORD>(fixed + entry.path.size() + 1);
  if (DeviceInterfaceDetailData == nullptr) {
    if (DeviceInterfaceDetailDataSize != 0) {
      return Fail(win::ERROR_INVALID_USER_BUFFER);
    }
    if (RequiredSize != nullptr) {
      *RequiredSize = Hits(faults_.sizeQueryReportsZero) ? 0 : needed;
    }
    // Asking for the size alone is reported as a failure, as Windows does.
    return Fail(win::ERROR_INSUFFICIENT_BUFFER);
  }
  // cbSize is the record's fixed size (8 on 64-bit, 5 on 32-bit), not the buffer's; it is read
  // only when the caller says the buffer holds it.
  if (DeviceInterfaceDetailDataSize < sizeof(win::SP_DEVICE_INTERFACE_DETAIL_DATA_A) ||
      DeviceInterfaceDetailData->cbSize != sizeof(win::SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
    return Fail(win::ERROR_INVALID_USER_BUFFER);
  }
  if (RequiredSize != nullptr) {
    *RequiredSize = needed;
  }
  if (DeviceInterfaceDetailDataSize < needed) {
    return Fail(win::ERROR_INSUFFICIENT_BUFFER);
  }
  if (DeviceInfoData != nullptr) {
    if (DeviceInfoData->cbSize != sizeof(win::SP_DEVINFO_DATA)) {
      return Fail(win::ERROR_INVALID_USER_BUFFER);
    }
    // The device's setup class, as Windows names it; the entry's GUID is its interface's class.
    DeviceInfoData->ClassGuid = entry.classGuid == win::GUID_DEVINTERFACE_USB_DEVICE
                                    ? win::GUID_DEVCLASS_USB
                                    : win::GUID_DEVCLASS_HIDCLASS;
    DeviceInfoData->DevInst = entry.devInst;
    DeviceInfoData->Reserved = 0;
  }
  std::memcpy(DeviceInterfaceDetailData->DevicePath, entry.path.c_str(), entry.path.size() + 1);
  last_error_ = win::ERROR_SUCCESS;
  return win::TRUE;
}

win::BOOL HostedSystem::SetupDiDestroyDeviceInfoList(win::HDEVINFO DeviceInfoSet) {
  CatchUp();
  if (sets_.erase(KeyOf(DeviceInfoSet)) == 0) {
    return Fail(win::ERROR_INVALID_HANDLE);
  }
  return win::TRUE;
}

win::DEVINST HostedSystem::Intern(const std::string& key, DeviceNode node) {
  const auto known = node_numbers_.find(key);
  if (known != node_numbers_.end()) {
    return known->second;
  }
  // Numbers start at 1: 0 names no node.
  const auto number = static_cast<win::DEVINST>(nodes_.size() + 1);
  node_numbers_.emplace(key, number);
  nodes_.emplace(number, std::move(node));
  return number;
}

win::DEVINST HostedSystem::NodeOfInterface(const win::GUID& classGuid,
                                           const ListedInterface& listed) {
  if (listed.location.empty()) {
    return Intern(listed.path, {});
  }
  // The USB device is one node whichever interface names it, so that the HID interface's device
  // and the USB device interface of one controller meet there.
  const win::DEVINST usb = Intern("usb@" + listed.location, {listed.location, 0});
  if (classGuid == win::GUID_DEVINTERFACE_USB_DEVICE) {
    return usb;
  }
  return Intern(listed.path, {std::string(), usb});
}

win::CONFIGRET HostedSystem::CM_Get_Parent(win::PDEVINST pdnDevInst, win::DEVINST dnDevInst,
                                           win::ULONG ulFlags) {
  CatchUp();
  if (pdnDevInst == nullptr) {
    return win::CR_INVALID_POINTER;
  }
  *pdnDevInst = 0;
  if (ulFlags != 0) {
    return win::CR_INVALID_FLAG;
  }
  const auto node = nodes_.find(dnDevInst);
  if (node == nodes_.end()) {
    return win::CR_INVALID_DEVNODE;
  }
  if (node->second.parent == 0) {
    return win::CR_NO_SUCH_DEVNODE;
  }
  *pdnDevInst = node->second.parent;
  return win::CR_SUCCESS;
}

win::CONFIGRET HostedSystem::CM_Get_DevNode_Registry_PropertyA(
    win::DEVINST dnDevInst, win::ULONG ulProperty, win::PULONG pulRegDataType, win::PVOID Buffer,
    win::PULONG pulLength, win::ULONG ulFlags) {
  CatchUp();
  // The last property CfgMgr32 numbers (CM_DRP_MAX).
  constexpr win::ULONG kLastProperty = 0x00000025;
  if (pulLength == nullptr || (Buffer == nullptr && *pulLength != 0)) {
    return win::CR_INVALID_POINTER;
  }
  if (ulFlags != 0) {
    return win::CR_INVALID_FLAG;
  }
  if (ulProperty == 0 || ulProperty > kLastProperty) {
    return win::CR_INVALID_PROPERTY;
  }
  const auto node = nodes_.find(dnDevInst);
  if (node == nodes_.end()) {
    return win::CR_INVALID_DEVNODE;
  }
  // The location paths are the one property these worlds keep.
  if (ulProperty != win::CM_DRP_LOCATION_PATHS || node->second.location.empty()) {
    return win::CR_NO_SUCH_VALUE;
  }
  // A list of strings, each ended by a zero, and the list by one more.
  const std::string& location = node->second.location;
  const auto needed = static_cast<win::ULONG>(location.size() + 2);
  if (*pulLength < needed) {
    *pulLength = needed;
    return win::CR_BUFFER_SMALL;
  }
  auto* bytes = static_cast<char*>(Buffer);
  std::memcpy(bytes, location.data(), location.size());
  bytes[location.size()] = '\0';
  bytes[location.size() + 1] = '\0';
  *pulLength = needed;
  if (pulRegDataType != nullptr) {
    *pulRegDataType = win::REG_MULTI_SZ;
  }
  return win::CR_SUCCESS;
}

void HostedSystem::HidD_GetHidGuid(win::GUID* HidGuid) {
  if (HidGuid != nullptr) {
    *HidGuid = kHidInterfaceGuid;
  }
}

}  // namespace win_common
