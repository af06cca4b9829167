// The helper's own master device pair, "quillmere-<pid>", and that master's
// XTEST slaves: events sent through them are told apart, by the input watch,
// from a person's and from other clients' XTest events.
//
// Threads: made, used and removed on the injector's connection.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>

#include <memory>
#include <string>

namespace quill::linux_desktop {

class X11InputMaster {
  public:
    // Makes the master on the connection, after removing those that helpers
    // no longer running left behind; nothing, with the reason in `why`, when
    // the server has no XInput 2 or no master with both slaves can be made.
    static std::unique_ptr<X11InputMaster> make(::Display* d, std::string* why);
    // Closes the slaves and removes the master.
    ~X11InputMaster();
    X11InputMaster(const X11InputMaster&) = delete;
    X11InputMaster& operator=(const X11InputMaster&) = delete;

    // The slaves the events are sent through.
    XDevice* keyboard() const { return keyboard_; }
    XDevice* pointer() const { return pointer_; }
    // XInput device ids: the master keyboard, whose focus is our own, and the slaves.
    int masterKeyboardId() const { return masterKeyboard_; }
    int keyboardSlaveId() const { return keyboardSlave_; }
    int pointerSlaveId() const { return pointerSlave_; }

  private:
    explicit X11InputMaster(::Display* display) : d(display) {}
    // Adds the master named `name`, and finds it and its XTEST slaves.
    void add(const std::string& name);
    // Opens both slaves; false when either cannot be opened.
    bool openSlaves();

    ::Display* d;
    XDevice* keyboard_ = nullptr;
    XDevice* pointer_ = nullptr;
    int masterPointer_ = 0;
    int masterKeyboard_ = 0;
    int keyboardSlave_ = 0;
    int pointerSlave_ = 0;
};

}  // namespace quill::linux_desktop
