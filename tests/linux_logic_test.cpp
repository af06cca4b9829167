// The Linux layer's pure decisions: AT-SPI roles, password fields, app
// identities, which AT-SPI frame is which X11 window, and a capture's
// scaling and encoding.
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "linux/atspi_actions.h"
#include "linux/atspi_roles.h"
#include "linux/linux_identity.h"
#include "linux/secure_fields.h"
#include "linux/window_mapping.h"
#include "linux/x11_capture.h"
#include "png_image.h"

namespace quill::linux_desktop {
namespace {

// AT-SPI role numbers used below.
constexpr std::uint32_t checkMenuItem = 8, comboBox = 11, dialogRole = 16, frameRole = 23,
                        label = 29, listItem = 32, menu = 33, menuBar = 34, menuItem = 35,
                        passwordText = 40, popupMenu = 41, pushButton = 43, separator = 50,
                        spinButton = 52, terminal = 60, text = 61, entry = 79, linkRole = 88,
                        treeItem = 91, pushButtonMenu = 129;

TEST(AtspiRoles, Names) {
    const std::map<std::uint32_t, std::string> names = {
        {0, "invalid"},
        {pushButton, "push button"},
        {passwordText, "password text"},
        {57, "table column header"},
        {95, "document web"},
        {pushButtonMenu, "push button menu"},
        {130, "unknown"},
        {0xffffffff, "unknown"},
    };
    for (const auto& [role, name] : names) EXPECT_EQ(roleName(role), name) << role;
}

struct RoleCase {
    std::uint32_t role;
    std::optional<std::uint32_t> parent;
    bool multiLine;
    const char* expected;
};

TEST(AtspiRoles, ProtocolRoles) {
    const RoleCase cases[] = {
        {pushButton, std::nullopt, false, "button"},
        {pushButtonMenu, std::nullopt, false, "button"},
        {62, std::nullopt, false, "toggle"},
        {7, std::nullopt, false, "checkbox"},
        {checkMenuItem, menu, false, "menuitem"},
        {45, popupMenu, false, "menuitem"},
        {menuItem, menu, false, "menuitem"},
        {menuItem, menuBar, false, "menubaritem"},
        {menuItem, std::nullopt, false, "menuitem"},
        {menu, menuBar, false, "menu"},
        {menuBar, frameRole, false, "menu"},
        {popupMenu, std::nullopt, false, "menu"},
        {linkRole, std::nullopt, false, "link"},
        {37, 38, false, "tab"},
        {44, std::nullopt, false, "radio"},
        {text, std::nullopt, false, "textfield"},
        {text, std::nullopt, true, "textarea"},
        {entry, std::nullopt, false, "textfield"},
        {passwordText, std::nullopt, false, "textfield"},
        {passwordText, std::nullopt, true, "textfield"},
        {spinButton, std::nullopt, true, "textfield"},
        {76, std::nullopt, false, "textfield"},
        {comboBox, std::nullopt, false, "popupbutton"},
        {98, std::nullopt, false, "list"},
        {listItem, 98, false, "row"},
        {treeItem, 65, false, "row"},
        {90, 55, false, "row"},
        {66, std::nullopt, false, "table"},
        {65, std::nullopt, false, "tree"},
        {56, 90, false, "cell"},
        {51, std::nullopt, false, "slider"},
        {48, std::nullopt, false, "scrollbar"},
        {63, std::nullopt, false, "toolbar"},
        {39, std::nullopt, false, "group"},
        {95, std::nullopt, false, "group"},
        {separator, std::nullopt, false, "other"},
        {label, std::nullopt, true, "statictext"},
        {83, std::nullopt, false, "statictext"},
        {27, std::nullopt, false, "image"},
        {dialogRole, std::nullopt, false, "dialog"},
        {19, std::nullopt, false, "dialog"},
        {2, std::nullopt, false, "dialog"},
        {frameRole, std::nullopt, false, "window"},
        {69, std::nullopt, false, "window"},
        {42, std::nullopt, false, "progress"},
        {103, std::nullopt, false, "progress"},
        {terminal, std::nullopt, true, "other"},
        {67, std::nullopt, false, "other"},
        {130, std::nullopt, false, "other"},
    };
    for (const RoleCase& c : cases)
        EXPECT_EQ(protocolRole(c.role, c.parent, c.multiLine), c.expected) << roleName(c.role);
}

// Each named constant against libatspi's AtspiRole (atspi-constants.h): its
// number and the name GetRoleName gives.
struct NamedRoleCase {
    std::uint32_t constant;
    std::uint32_t atspiRole;
    const char* atspiName;  // the enumerator, for the reader
    const char* roleName;
};

TEST(AtspiRoles, NamedConstantsAreAtspiRoles) {
    const NamedRoleCase cases[] = {
        {Role::invalid, 0, "ATSPI_ROLE_INVALID", "invalid"},
        {Role::alert, 2, "ATSPI_ROLE_ALERT", "alert"},
        {Role::checkBox, 7, "ATSPI_ROLE_CHECK_BOX", "check box"},
        {Role::checkMenuItem, 8, "ATSPI_ROLE_CHECK_MENU_ITEM", "check menu item"},
        {Role::comboBox, 11, "ATSPI_ROLE_COMBO_BOX", "combo box"},
        {Role::dialog, 16, "ATSPI_ROLE_DIALOG", "dialog"},
        {Role::fileChooser, 19, "ATSPI_ROLE_FILE_CHOOSER", "file chooser"},
        {Role::frame, 23, "ATSPI_ROLE_FRAME", "frame"},
        {Role::menu, 33, "ATSPI_ROLE_MENU", "menu"},
        {Role::menuBar, 34, "ATSPI_ROLE_MENU_BAR", "menu bar"},
        {Role::menuItem, 35, "ATSPI_ROLE_MENU_ITEM", "menu item"},
        {Role::passwordText, 40, "ATSPI_ROLE_PASSWORD_TEXT", "password text"},
        {Role::pushButton, 43, "ATSPI_ROLE_PUSH_BUTTON", "push button"},
        {Role::radioButton, 44, "ATSPI_ROLE_RADIO_BUTTON", "radio button"},
        {Role::radioMenuItem, 45, "ATSPI_ROLE_RADIO_MENU_ITEM", "radio menu item"},
        {Role::text, 61, "ATSPI_ROLE_TEXT", "text"},
        {Role::toggleButton, 62, "ATSPI_ROLE_TOGGLE_BUTTON", "toggle button"},
        {Role::window, 69, "ATSPI_ROLE_WINDOW", "window"},
        {Role::autocomplete, 76, "ATSPI_ROLE_AUTOCOMPLETE", "autocomplete"},
        {Role::editbar, 77, "ATSPI_ROLE_EDITBAR", "editbar"},
        {Role::entry, 79, "ATSPI_ROLE_ENTRY", "entry"},
        {Role::link, 88, "ATSPI_ROLE_LINK", "link"},
        {Role::documentWeb, 95, "ATSPI_ROLE_DOCUMENT_WEB", "document web"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.constant, c.atspiRole) << c.atspiName;
        EXPECT_EQ(roleName(c.constant), c.roleName) << c.atspiName;
    }
}

struct SecureCase {
    std::uint32_t role;
    const char* name;
    const char* label;
    const char* dialogTitle;
    bool secure;
};

TEST(SecureFields, Table) {
    const SecureCase cases[] = {
        {passwordText, "", "", "", true},
        {text, "Password", "", "", true},
        {entry, "", "Passphrase:", "", true},
        {text, "", "", "Type your password", true},  // zenity --password
        {text, "PIN", "", "", true},
        {text, "Enter PIN:", "", "", true},
        {text, "SIM PIN-code", "", "", true},
        {text, "Passcode", "", "", true},
        {entry, "Kata Laluan", "", "", true},
        {entry, "", "Masukkan kata sandi", "", true},
        {entry, "请输入密码", "", "", true},
        {entry, "", "密碼", "", true},
        {entry, "口令", "", "", true},
        {entry, "PIN码", "", "", true},
        {text, "Pinned", "Spinner", "Shopping", false},
        {text, "Search", "Username", "", false},
        {text, "Passwords and keys", "", "", false},
        {text, "Kata", "", "laluan", false},
        {linkRole, "Forgot password?", "", "", false},
        {pushButton, "Show password", "", "Type your password", false},
        {label, "Password", "", "", false},
    };
    for (const SecureCase& c : cases)
        EXPECT_EQ(isSecureField(c.role, c.name, c.label, c.dialogTitle), c.secure)
            << roleName(c.role) << " " << c.name << "|" << c.label << "|" << c.dialogTitle;
}

TEST(LinuxIdentity, BundleIdFromTheBestSource) {
    struct Case {
        IdentitySources sources;
        std::optional<std::string> bundleId;
    };
    const Case cases[] = {
        {{"org.gnome.TextEditor", "gnome-text-editor", "Gnome-text-editor"},
         "org.gnome.TextEditor"},
        {{std::nullopt, "org.kde.kate.desktop", "kate"}, "org.kde.kate"},
        {{"", "firefox", "firefox"}, "firefox"},
        {{std::nullopt, std::nullopt, "XTerm"}, "XTerm"},
        {{std::nullopt, ".desktop", std::nullopt}, ".desktop"},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(linuxIdentity(c.sources).bundleId, c.bundleId);

    const AppIdentity app = linuxIdentity({"org.gnome.TextEditor", std::nullopt, std::nullopt,
                                           "/usr/bin/gnome-text-editor", "Text Editor"});
    EXPECT_EQ(app, (AppIdentity{.platform = "linux",
                                .bundleId = "org.gnome.TextEditor",
                                .exePath = "/usr/bin/gnome-text-editor",
                                .name = "Text Editor"}));
    EXPECT_EQ(linuxIdentity({.exePath = "", .name = ""}), AppIdentity{.platform = "linux"});
}

// The desktop file is taken only by the window's class: never another way
// that could give a terminal an id the terminal list does not hold.
TEST(LinuxIdentity, DesktopFileNamedAfterTheClass) {
    const std::set<std::string> files = {"geany", "galculator", "org.gnome.Calculator",
                                         "debian-xterm", "featherpad"};
    auto exists = [&](const std::string& id) { return files.count(id) > 0; };
    struct Case {
        const char* instance;
        const char* wmClass;
        std::optional<std::string> id;
    };
    const Case cases[] = {
        {"geany", "Geany", "geany"},
        {"galculator", "Galculator", "galculator"},
        {"featherpad", "FeatherPad", "featherpad"},
        {"Geany", "Geany", "geany"},  // lower case when no file has the name as given
        {"xterm", "XTerm", std::nullopt},
        {"gnome-calculator", "gnome-calculator", std::nullopt},
        {"", "", std::nullopt},
        {"../geany", "x/geany", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(desktopFileIdFor(c.instance, c.wmClass, exists), c.id) << c.instance;
}

TEST(AtspiActions, EveryToolkitsNames) {
    struct Case {
        std::vector<std::string> names;
        std::uint32_t role;
        int press;
        bool menu;
    };
    const Case cases[] = {
        {{"click", "press", "release"}, pushButton, 0, false},  // GTK 3 button
        {{"activate"}, entry, 0, false},                        // GTK 3 entry
        {{"press"}, comboBox, -1, true},                        // GTK 3 combo box
        {{"Press", "SetFocus"}, pushButton, 0, false},          // Qt button
        {{"Toggle", "SetFocus"}, 7 /* check box */, 0, false},  // Qt check box
        {{"ShowMenu"}, menuItem, -1, true},                     // Qt submenu
        {{"ShowMenu", "Press"}, comboBox, -1, true},            // Qt combo box
        {{"SetFocus"}, 31 /* list */, -1, false},
        {{"clipboard.copy", "menu.popup", "default.activate"}, label, -1, false},  // GTK 4
        {{"jump"}, linkRole, 0, false},             // Firefox and Chromium link
        {{"switch"}, 37 /* page tab */, 0, false},  // Firefox tab
        {{"open"}, comboBox, -1, true},             // Firefox combo box
        {{"showContextMenu", "click"}, pushButton, 1, true},
        {{}, pushButton, -1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pressActionIndex(c.names, c.role), c.press) << ::testing::PrintToString(c.names);
        EXPECT_EQ(hasShowMenuAction(c.names, c.role), c.menu) << ::testing::PrintToString(c.names);
    }
}

TEST(LinuxIdentity, ExecutablePath) {
    const std::map<std::string, std::string> links = {
        {"/proc/10/exe", "/usr/bin/konsole"},
        {"/proc/11/exe", "/usr/lib/firefox/firefox (deleted)"},
        {"/proc/12/exe", "anon_inode:[x]"},
        {"/proc/13/exe", ""},
    };
    const LinkReader fake = [&](const std::string& link) -> std::optional<std::string> {
        auto found = links.find(link);
        if (found == links.end()) return std::nullopt;
        return found->second;
    };
    const std::map<std::int32_t, std::optional<std::string>> cases = {
        {10, "/usr/bin/konsole"}, {11, "/usr/lib/firefox/firefox"},
        {12, std::nullopt},       {13, std::nullopt},
        {14, std::nullopt},       {0, std::nullopt},
        {-10, std::nullopt},
    };
    for (const auto& [pid, path] : cases) EXPECT_EQ(executablePath(pid, fake), path) << pid;

    // The real reader on our own process.
    const std::optional<std::string> own = readLink("/proc/self/exe");
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->ends_with("helper_tests")) << *own;
    EXPECT_EQ(readLink("/proc/self/no-such-link"), std::nullopt);
}

// Window mapping. Frames are keyed "F1", "F2", ...; windows are 1, 2, ...
ClientWindow window(unsigned long id, const char* title, Rect frame, bool active = false) {
    return ClientWindow{
        .id = id,
        .pid = 100,
        .title = title,
        .frame = frame,
        .client = Rect{frame.x + 1, frame.y + 30, frame.width - 2, frame.height - 31},
        .active = active};
}

AtspiFrame frame(const char* key, const char* title, std::optional<Rect> extents,
                 bool active = false) {
    return AtspiFrame{.pid = 100, .key = key, .title = title, .extents = extents, .active = active};
}

WindowMatch mapped(unsigned long id, const char* key) {
    return WindowMatch{.windowId = id, .frameKey = key};
}
WindowMatch unmapped(unsigned long id, const char* reason) {
    return WindowMatch{.windowId = id, .reason = reason};
}

TEST(WindowMapping, Table) {
    const Rect left{0, 0, 800, 600}, right{900, 0, 800, 600};
    // A client-side-decorated window: the X window includes a 20 px shadow
    // (26 at the top), the frame is what a person sees.
    ClientWindow csd{.id = 7,
                     .pid = 100,
                     .title = "Files",
                     .frame = Rect{80, 80, 840, 646},
                     .client = Rect{80, 80, 840, 646},
                     .gtkFrameExtents = std::array<long, 4>{20, 20, 26, 20}};
    ClientWindow noPid = window(8, "Mail", left);
    noPid.pid.reset();
    AtspiFrame otherProcess = frame("F9", "Mail", left);
    otherProcess.pid = 200;

    struct Case {
        const char* name;
        std::vector<ClientWindow> windows;
        std::vector<AtspiFrame> frames;
        std::vector<WindowMatch> expected;
    };
    const Case cases[] = {
        {"one window", {window(1, "Mail", left)}, {frame("F1", "Mail", left)}, {mapped(1, "F1")}},
        {"one window, extents unknown",
         {window(1, "Mail", left)},
         {frame("F1", "Mail", std::nullopt)},
         {mapped(1, "F1")}},
        {"extents of the client area within 2 px",
         {window(1, "Mail", left)},
         {frame("F1", "Mail", Rect{3, 28, 797, 570})},
         {mapped(1, "F1")}},
        {"two windows, different titles",
         {window(1, "Inbox", left), window(2, "New Message", right)},
         {frame("F1", "New Message", right), frame("F2", "Inbox", left)},
         {mapped(1, "F2"), mapped(2, "F1")}},
        {"same title, different geometry",
         {window(1, "Terminal", left), window(2, "Terminal", right)},
         {frame("F1", "Terminal", right), frame("F2", "Terminal", left)},
         {mapped(1, "F2"), mapped(2, "F1")}},
        {"a known place beats an unknown one",
         {window(1, "Terminal", left), window(2, "Terminal", right)},
         {frame("F1", "Terminal", std::nullopt), frame("F2", "Terminal", left)},
         {mapped(1, "F2"), mapped(2, "F1")}},
        {"two identical",
         {window(1, "Untitled", left), window(2, "Untitled", left)},
         {frame("F1", "Untitled", left), frame("F2", "Untitled", left)},
         {unmapped(1, "ambiguous"), unmapped(2, "ambiguous")}},
        {"client-side decorations",
         {csd},
         {frame("F1", "Files", Rect{100, 106, 800, 600}), frame("F2", "Files", Rect{0, 0, 10, 10})},
         {mapped(7, "F1")}},
        {"active state breaks the tie",
         {window(1, "Untitled", left, true), window(2, "Untitled", left)},
         {frame("F1", "Untitled", left), frame("F2", "Untitled", left, true)},
         {mapped(1, "F2"), mapped(2, "F1")}},
        {"active state does not exclude a lone frame",
         {window(1, "Mail", left, true)},
         {frame("F1", "Mail", left)},
         {mapped(1, "F1")}},
        {"active state that agrees with neither",
         {window(1, "Untitled", left, true)},
         {frame("F1", "Untitled", left), frame("F2", "Untitled", left)},
         {unmapped(1, "ambiguous")}},
        {"two windows claim one frame",
         {window(1, "Mail", left), window(2, "Mail", left)},
         {frame("F1", "Mail", left)},
         {unmapped(1, "ambiguous"), unmapped(2, "ambiguous")}},
        {"a window without a frame",
         {window(1, "Mail", left), window(2, "Preferences", right)},
         {frame("F1", "Mail", left)},
         {mapped(1, "F1"), unmapped(2, "no_atspi_frame")}},
        {"title differs",
         {window(1, "Mail", left)},
         {frame("F1", "mail", left)},
         {unmapped(1, "no_atspi_frame")}},
        {"an untitled window's unnamed frame",
         {window(1, "zenity", left)},
         {frame("F1", "", left)},
         {mapped(1, "F1")}},
        {"a titled frame beats an unnamed one",
         {window(1, "Mail", left)},
         {frame("F1", "", left), frame("F2", "Mail", left)},
         {mapped(1, "F2")}},
        {"an unnamed frame elsewhere",
         {window(1, "zenity", left)},
         {frame("F1", "", right)},
         {unmapped(1, "no_atspi_frame")}},
        {"geometry differs",
         {window(1, "Mail", left)},
         {frame("F1", "Mail", Rect{0, 0, 797, 600})},
         {unmapped(1, "no_atspi_frame")}},
        {"another process's frame",
         {window(1, "Mail", left)},
         {otherProcess},
         {unmapped(1, "no_atspi_frame")}},
        {"Qt's title: the name, a dash and the app",
         {window(1, "New Form \u2014 Qt Designer", left), window(2, "Qt Designer", right)},
         {frame("F1", "New Form", left), frame("F2", "Qt Designer", right)},
         {mapped(1, "F1"), mapped(2, "F2")}},
        {"a title that only starts with the name",
         {window(1, "New Formula", left)},
         {frame("F1", "New Form", left)},
         {unmapped(1, "no_atspi_frame")}},
        {"an exact title beats one the title extends",
         {window(1, "Mail - Draft", left)},
         {frame("F1", "Mail", left), frame("F2", "Mail - Draft", left)},
         {mapped(1, "F2")}},
        {"an untitled window takes the frame at its place",
         {window(1, "", left)},
         {frame("F1", "Password required", left), frame("F2", "Document", right)},
         {mapped(1, "F1")}},
        {"an untitled window and no frame at its place",
         {window(1, "", left)},
         {frame("F1", "Password required", std::nullopt), frame("F2", "Document", right)},
         {unmapped(1, "no_atspi_frame")}},
        {"no pid", {noPid}, {frame("F1", "Mail", left)}, {unmapped(8, "no_atspi_frame")}},
        {"nothing", {}, {frame("F1", "Mail", left)}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(mapWindows(c.windows, c.frames), c.expected) << c.name;
}

// Left half black, right half white, with a red band across the top.
Rgba halves(std::int64_t width, std::int64_t height) {
    Rgba image{width, height, std::vector<std::uint8_t>(std::size_t(width * height * 4), 255)};
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x) {
            std::uint8_t* p = &image.pixels[std::size_t((y * width + x) * 4)];
            if (y < 20) {
                p[1] = p[2] = 0;  // red
            } else if (x < width / 2) {
                p[0] = p[1] = p[2] = 0;
            }
        }
    return image;
}

TEST(CaptureScaling, ShrinksToTheWidthKeepingTheRatioAndTheColours) {
    const Rgba scaled = scaleToWidth(halves(400, 201), 200);
    ASSERT_EQ(scaled.width, 200);
    EXPECT_EQ(scaled.height, 100);
    ASSERT_EQ(scaled.pixels.size(), std::size_t(200 * 100 * 4));
    auto at = [&](std::int64_t x, std::int64_t y, int c) {
        return int(scaled.pixels[std::size_t((y * scaled.width + x) * 4 + c)]);
    };
    // Channels stay in their places (R, G, B, A), and nothing turns see-through.
    EXPECT_GT(at(50, 0, 0), 200);
    EXPECT_LT(at(50, 0, 1), 160);
    for (std::int64_t x : {0, 199}) EXPECT_EQ(at(x, 50, 3), 255);
    EXPECT_LT(at(10, 50, 0), 5);
    EXPECT_GT(at(190, 50, 0), 250);
    // Edges repeat outwards: the last column is as white as the one before.
    EXPECT_EQ(at(199, 50, 0), at(198, 50, 0));
}

TEST(CaptureScaling, NeverEnlargesAndEncodesWhatItHolds) {
    const Rgba small = halves(120, 40);
    const Rgba same = scaleToWidth(small, 1600);
    EXPECT_EQ(same.width, 120);
    EXPECT_EQ(same.pixels, small.pixels);
    auto decoded = testing::decodePng(encodePng(same));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 120u);
    EXPECT_EQ(decoded->height, 40u);
    EXPECT_LT(decoded->brightness(0, 20, 60, 20), 5);
    EXPECT_GT(decoded->brightness(60, 20, 60, 20), 250);
}

}  // namespace
}  // namespace quill::linux_desktop
