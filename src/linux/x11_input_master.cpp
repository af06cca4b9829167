#include "linux/x11_input_master.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <set>
#include <string_view>
#include <vector>

#include <X11/extensions/XInput2.h>

namespace quill::linux_desktop {
namespace {

// Masters are named after the helper's process: "quillmere-<pid>".
constexpr std::string_view masterPrefix = "quillmere-";

std::string masterName() {
    return std::string(masterPrefix) + std::to_string(getpid());
}

struct Device {
    int id;
    int use;
    int attachment;
    std::string name;
};

std::vector<Device> devicesOf(::Display* d) {
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(d, XIAllDevices, &count);
    std::vector<Device> out;
    for (int i = 0; i < count; ++i)
        out.push_back({info[i].deviceid, info[i].use, info[i].attachment, info[i].name});
    if (info) XIFreeDeviceInfo(info);
    return out;
}

bool hasXInput2(::Display* d) {
    int opcode = 0, event = 0, error = 0;
    int major = 2, minor = 0;
    return XQueryExtension(d, "XInputExtension", &opcode, &event, &error) &&
           XIQueryVersion(d, &major, &minor) == Success;
}

// Removes a master pair, named by its pointer; its slaves float. The caller syncs.
void removeMaster(::Display* d, int masterPointer) {
    XIRemoveMasterInfo remove{};
    remove.type = XIRemoveMaster;
    remove.deviceid = masterPointer;
    remove.return_mode = XIFloating;
    XIChangeHierarchy(d, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&remove), 1);
}

// A helper that was killed leaves its master behind, a second pointer on the
// person's screen: masters of helpers no longer running are removed.
void removeOrphanMasters(::Display* d) {
    for (const auto& device : devicesOf(d)) {
        if (device.use != XIMasterPointer || !device.name.starts_with(masterPrefix)) continue;
        const std::string rest = device.name.substr(masterPrefix.size());
        const auto space = rest.find(' ');
        if (space == std::string::npos || rest.substr(space) != " pointer") continue;
        pid_t owner = 0;
        const auto [end, error] = std::from_chars(rest.data(), rest.data() + space, owner);
        if (error != std::errc() || end != rest.data() + space || owner <= 0) continue;
        if (kill(owner, 0) == 0 || errno != ESRCH) continue;
        removeMaster(d, device.id);
    }
    XSync(d, False);
}

}  // namespace

std::unique_ptr<X11InputMaster> X11InputMaster::make(::Display* d, std::string* why) {
    if (!hasXInput2(d)) {
        if (why) *why = "the X server has no XInput 2";
        return nullptr;
    }
    removeOrphanMasters(d);
    std::unique_ptr<X11InputMaster> master(new X11InputMaster(d));
    master->add(masterName());
    if (master->openSlaves()) return master;
    if (why) *why = "no master device of our own could be made";
    return nullptr;  // what was made is removed
}

X11InputMaster::~X11InputMaster() {
    if (keyboard_) XCloseDevice(d, keyboard_);
    if (pointer_) XCloseDevice(d, pointer_);
    if (masterPointer_) {
        removeMaster(d, masterPointer_);
        XSync(d, False);
    }
}

void X11InputMaster::add(const std::string& name) {
    std::set<int> before;
    for (const auto& device : devicesOf(d)) before.insert(device.id);
    std::string added = name;
    XIAddMasterInfo info{};
    info.type = XIAddMaster;
    info.name = added.data();
    info.send_core = True;
    info.enable = True;
    XIChangeHierarchy(d, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&info), 1);
    XSync(d, False);
    const auto after = devicesOf(d);
    for (const auto& device : after)
        if (!before.count(device.id) && device.use == XIMasterPointer &&
            device.name == name + " pointer") {
            masterPointer_ = device.id;
            masterKeyboard_ = device.attachment;
        }
    for (const auto& device : after) {
        if (device.use == XISlavePointer && device.attachment == masterPointer_ &&
            device.name == name + " XTEST pointer")
            pointerSlave_ = device.id;
        if (device.use == XISlaveKeyboard && device.attachment == masterKeyboard_ &&
            device.name == name + " XTEST keyboard")
            keyboardSlave_ = device.id;
    }
}

bool X11InputMaster::openSlaves() {
    if (keyboardSlave_ && pointerSlave_) {
        keyboard_ = XOpenDevice(d, XID(keyboardSlave_));
        pointer_ = XOpenDevice(d, XID(pointerSlave_));
    }
    return keyboard_ && pointer_;
}

}  // namespace quill::linux_desktop
