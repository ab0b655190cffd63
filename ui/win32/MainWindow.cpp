#include "ui/win32/MainWindow.h"

#include "ui/win32/WideText.h"

#include "ui/controller/ApplicationInfo.h"

#include <shobjidl.h>

#include <exception>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

namespace veltrane::win32 {

namespace {

constexpr wchar_t FormClassName[] = L"VeltraneForm";
constexpr wchar_t ApplicationClassName[] = L"VeltraneApplication";

// A task posted from any thread; lParam owns a std::function<void()>.
constexpr UINT WM_RUN_POSTED_TASK = WM_APP + 1;

// The entries of the context menus of Edit2 and Edit3.
constexpr UINT MenuCopy = 1;
constexpr UINT MenuSelectAll = 2;
constexpr UINT MenuClear = 3;   // Edit2 only
constexpr UINT MenuRestore = 4; // Edit3 only

// The Delete key and "Clear" in the context menu of Edit2.
constexpr UINT_PTR Edit2SubclassId = 1;
// The log gives up Tab and Enter to the dialog manager.
constexpr UINT_PTR MemoSubclassId = 2;
// "Restore original" in the context menu of Edit3.
constexpr UINT_PTR Edit3SubclassId = 3;

constexpr DWORD FormStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
// The application's window carries the taskbar button and stays out of sight,
// as the application window of a classic Windows program does: with no size,
// it shows nothing.
constexpr DWORD ApplicationStyle =
    WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX;

// The page of the toolkit that draws this window, behind Label2.
constexpr char ToolkitPage[] = "https://learn.microsoft.com/windows/win32/";

// Windows 10 1607 and later know each window's DPI; earlier ones one DPI for all.
UINT dpiOfWindow(HWND window) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow =
        reinterpret_cast<GetDpiForWindowFunction>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow != nullptr && window != nullptr) {
        if (const UINT dpi = getDpiForWindow(window); dpi != 0) {
            return dpi;
        }
    }
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// The frame around a client area at a DPI.
RECT windowRectForClient(int width, int height, UINT dpi) {
    RECT rect{0, 0, width, height};
    using AdjustForDpiFunction = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi = reinterpret_cast<AdjustForDpiFunction>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
    if (adjustForDpi != nullptr) {
        adjustForDpi(&rect, FormStyle, FALSE, 0, dpi);
    } else {
        AdjustWindowRectEx(&rect, FormStyle, FALSE, 0);
    }
    return rect;
}

// The system's dialog face at 8 points for the DPI: the message-box font's
// face ("Segoe UI" on current Windows, "MS Shell Dlg" under Wine).
LOGFONTW dialogFont(UINT dpi) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    LOGFONTW font{};
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        font = metrics.lfMessageFont;
    } else {
        lstrcpynW(font.lfFaceName, L"MS Shell Dlg", LF_FACESIZE);
        font.lfWeight = FW_NORMAL;
        font.lfCharSet = DEFAULT_CHARSET;
    }
    font.lfHeight = -MulDiv(FormFontPoints, static_cast<int>(dpi), 72);
    font.lfWidth = 0;
    font.lfUnderline = FALSE;
    return font;
}

HICON loadMainIcon(HINSTANCE instance, int sizeMetric) {
    const int size = GetSystemMetrics(sizeMetric);
    return static_cast<HICON>(
        LoadImageW(instance, L"MAINICON", IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

void registerClasses(HINSTANCE instance) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.hInstance = instance;
    windowClass.hIcon = loadMainIcon(instance, SM_CXICON);
    windowClass.hIconSm = loadMainIcon(instance, SM_CXSMICON);
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));

    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (!GetClassInfoExW(instance, FormClassName, &existing)) {
        windowClass.lpszClassName = FormClassName;
        windowClass.lpfnWndProc = DefWindowProcW; // replaced per window at WM_NCCREATE
        RegisterClassExW(&windowClass);
    }
    if (!GetClassInfoExW(instance, ApplicationClassName, &existing)) {
        windowClass.lpszClassName = ApplicationClassName;
        windowClass.lpfnWndProc = DefWindowProcW;
        RegisterClassExW(&windowClass);
    }
}

// The designer control of each identifier the controller may name.
struct ControlMapping {
    ui::FormControl control;
    int id;
};
constexpr ControlMapping ControlMappings[] = {
    {ui::FormControl::Button1, IdButton1},
    {ui::FormControl::Edit1, IdEdit1},
    {ui::FormControl::Button2, IdButton2},
    {ui::FormControl::Edit2, IdEdit2},
    {ui::FormControl::Button4, IdButton4},
    {ui::FormControl::Edit3, IdEdit3},
    {ui::FormControl::RadioButton1, IdRadioButton1},
    {ui::FormControl::RadioButton2, IdRadioButton2},
    {ui::FormControl::CheckBox1, IdCheckBox1},
    {ui::FormControl::CheckBox2, IdCheckBox2},
    {ui::FormControl::Button3, IdButton3},
};

// A log text with every line break as CR LF, as an edit control shows it.
std::wstring withCrLf(const std::wstring& text) {
    std::wstring result;
    result.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] == L'\n' && (index == 0 || text[index - 1] != L'\r')) {
            result += L'\r';
        }
        result += text[index];
    }
    return result;
}

} // namespace

int controlId(ui::FormControl control) {
    for (const ControlMapping& mapping : ControlMappings) {
        if (mapping.control == control) {
            return mapping.id;
        }
    }
    return 0;
}

MainWindow::MainWindow(HINSTANCE instance, ui::UserInteraction& interaction,
                       std::string programFolder, std::wstring settingsKey)
    : interaction_(interaction), handCursor_(LoadCursorW(nullptr, MAKEINTRESOURCEW(32649))),
      choices_(std::move(settingsKey)) {
    // The taskbar's progress is a COM object of the shell.
    comInitialized_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    // Common controls 6 (the manifest asks for them) draw the standard
    // controls with the system's visual styles once they are loaded.
    INITCOMMONCONTROLSEX commonControls{sizeof commonControls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&commonControls);
    registerClasses(instance);

    const std::wstring title = toWide(ui::ApplicationTitle);
    application_ = CreateWindowExW(
        0, ApplicationClassName, title.c_str(), ApplicationStyle, GetSystemMetrics(SM_CXSCREEN) / 2,
        GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr, nullptr, instance, nullptr);
    SetWindowLongPtrW(application_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(application_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&applicationProc));

    const std::wstring caption = toWide(ui::FormCaption);
    form_ = CreateWindowExW(WS_EX_CONTROLPARENT, FormClassName, caption.c_str(), FormStyle,
                            CW_USEDEFAULT, CW_USEDEFAULT, FormClientWidth, FormClientHeight,
                            application_, nullptr, instance, nullptr);
    if (application_ == nullptr || form_ == nullptr) {
        const DWORD error = GetLastError();
        if (application_ != nullptr) {
            DestroyWindow(application_);
        }
        throw std::system_error(static_cast<int>(error), std::system_category(),
                                "Cannot create the main window");
    }
    SetWindowLongPtrW(form_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(form_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&formProc));

    dpi_ = dpiOfWindow(form_);
    createControls();
    applyDpi();

    // Centred on the desktop when it first shows.
    RECT frame = windowRectForClient(scaled(FormClientWidth), scaled(FormClientHeight), dpi_);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    SetWindowPos(form_, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);

    controller_ =
        std::make_unique<ui::FormController>(*this, interaction_, std::move(programFolder));
    controller_->rememberChoicesIn(choices_);
    handle([this] { controller_->FormCreate(); });
    // Files dropped anywhere on the form arrive as WM_DROPFILES here.
    DragAcceptFiles(form_, TRUE);
}

MainWindow::~MainWindow() {
    // The controller waits for a run, whose last tasks still need the view.
    controller_.reset();
    if (taskbar_ != nullptr) {
        taskbar_->Release();
    }
    if (comInitialized_) {
        CoUninitialize();
    }
    if (form_ != nullptr) {
        DestroyWindow(form_);
    }
    if (application_ != nullptr) {
        DestroyWindow(application_);
    }
    for (HGDIOBJ object : {static_cast<HGDIOBJ>(font_), static_cast<HGDIOBJ>(linkFont_),
                           static_cast<HGDIOBJ>(editBackground_)}) {
        if (object != nullptr) {
            DeleteObject(object);
        }
    }
}

void MainWindow::createControls() {
    const HINSTANCE instance =
        reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(form_, GWLP_HINSTANCE));
    for (const ControlSpec& spec : FormControls) {
        const HWND control = CreateWindowExW(
            spec.extendedStyle, spec.className, spec.caption, spec.style, scaled(spec.left),
            scaled(spec.top), scaled(spec.width), scaled(spec.height), form_,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(spec.id)), instance, nullptr);
        if (spec.kind == ControlKind::PathEdit || spec.kind == ControlKind::Memo) {
            // No length limit for paths or the log (the default is 30,000
            // characters typed, which also caps text added by the program).
            SendMessageW(control, EM_SETLIMITTEXT, 0, 0);
        }
    }
    SetWindowSubclass(control(IdEdit2), &edit2Proc, Edit2SubclassId,
                      reinterpret_cast<DWORD_PTR>(this));
    SetWindowSubclass(control(IdEdit3), &edit3Proc, Edit3SubclassId,
                      reinterpret_cast<DWORD_PTR>(this));
    SetWindowSubclass(control(IdMemo1), &memoProc, MemoSubclassId, 0);
    editBackground_ = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
    lastFocus_ = control(IdButton1);
}

void MainWindow::applyDpi() {
    LOGFONTW face = dialogFont(dpi_);
    const HFONT font = CreateFontIndirectW(&face);
    face.lfUnderline = TRUE;
    const HFONT linkFont = CreateFontIndirectW(&face);
    for (const ControlSpec& spec : FormControls) {
        const HWND window = control(spec.id);
        SetWindowPos(window, nullptr, scaled(spec.left), scaled(spec.top), scaled(spec.width),
                     scaled(spec.height), SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageW(window, WM_SETFONT,
                     reinterpret_cast<WPARAM>(spec.kind == ControlKind::Link ? linkFont : font),
                     TRUE);
    }
    if (font_ != nullptr) {
        DeleteObject(font_);
    }
    if (linkFont_ != nullptr) {
        DeleteObject(linkFont_);
    }
    font_ = font;
    linkFont_ = linkFont;
}

void MainWindow::show(int showCommand) {
    ShowWindow(application_, SW_SHOWNOACTIVATE);
    ShowWindow(form_, showCommand);
    UpdateWindow(form_);
    SetFocus(lastFocus_);
}

int MainWindow::runMessageLoop(HWND form) {
    MSG message{};
    BOOL result = 0;
    while ((result = GetMessageW(&message, nullptr, 0, 0)) > 0) {
        // Tab, the arrow keys in the radio group and mnemonics, as in a dialog.
        if (IsWindow(form) && IsDialogMessageW(form, &message)) {
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return result < 0 ? 1 : static_cast<int>(message.wParam);
}

void MainWindow::handle(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        ui::HandleException(interaction_, error);
    } catch (...) {
        ui::HandleException(interaction_, std::runtime_error("Unknown error"));
    }
}

bool MainWindow::isLink(HWND window) const {
    const int id = GetDlgCtrlID(window);
    return GetParent(window) == form_ && (id == IdLabel2 || id == IdLabel3 || id == IdLabel4);
}

void MainWindow::onCommand(int id, int notification) {
    ui::FormController& form = *controller_;
    if (notification == BN_CLICKED) {
        switch (id) {
        case IdButton1:
            handle([&form] { form.Button1Click(); });
            return;
        case IdButton2:
            handle([&form] { form.Button2Click(); });
            return;
        case IdButton3:
            handle([&form] { form.Button3Click(); });
            return;
        case IdButton4:
            handle([&form] { form.Button4Click(); });
            return;
        default:
            break;
        }
    }
    // STN_CLICKED has the value of BN_CLICKED; the ids tell them apart.
    if (notification == STN_CLICKED) {
        switch (id) {
        case IdLabel3:
            handle([&form] { form.Label3Click(); });
            return;
        // This window credits its own toolkit; the controller's Label2Click
        // names the Qt window's.
        case IdLabel2:
            handle([this] { interaction_.openWebPage(ToolkitPage); });
            return;
        case IdLabel4:
            handle([&form] { form.Label4Click(); });
            return;
        default:
            break;
        }
    }
}

void MainWindow::showEditMenu(int editId, POINT screenPoint) {
    const HWND edit = control(editId);
    if (screenPoint.x == -1 && screenPoint.y == -1) {
        // From the keyboard (Shift+F10, the menu key): under the edit's corner.
        RECT rect{};
        GetWindowRect(edit, &rect);
        screenPoint = POINT{rect.left + scaled(4), rect.bottom};
    }
    DWORD selectionStart = 0;
    DWORD selectionEnd = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&selectionStart),
                 reinterpret_cast<LPARAM>(&selectionEnd));
    const bool empty = GetWindowTextLengthW(edit) == 0;

    const HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING | (selectionStart == selectionEnd ? MF_GRAYED : 0), MenuCopy,
                L"&Copy");
    AppendMenuW(menu, MF_STRING | (empty ? MF_GRAYED : 0), MenuSelectAll, L"Select &All");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    if (editId == IdEdit2) {
        AppendMenuW(menu, MF_STRING | (controller_->canClearAudio2() ? 0 : MF_GRAYED), MenuClear,
                    L"C&lear");
    } else {
        AppendMenuW(menu, MF_STRING | (controller_->canRestoreOriginal() ? 0 : MF_GRAYED),
                    MenuRestore, L"&Restore original");
    }
    SetFocus(edit);
    const UINT choice =
        static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY,
                                         screenPoint.x, screenPoint.y, 0, form_, nullptr));
    DestroyMenu(menu);
    switch (choice) {
    case MenuCopy:
        SendMessageW(edit, WM_COPY, 0, 0);
        break;
    case MenuSelectAll:
        SendMessageW(edit, EM_SETSEL, 0, -1);
        break;
    case MenuClear:
        handle([this] { controller_->ClearAudio2(); });
        break;
    case MenuRestore:
        handle([this] { controller_->RestoreOriginal(); });
        break;
    default:
        break;
    }
}

LRESULT CALLBACK MainWindow::edit2Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR, DWORD_PTR data) {
    auto* self = reinterpret_cast<MainWindow*>(data);
    switch (message) {
    case WM_KEYDOWN:
        if (wParam == VK_DELETE) {
            self->handle([self] { self->controller_->ClearAudio2(); });
            return 0;
        }
        break;
    case WM_CONTEXTMENU:
        self->showEditMenu(
            IdEdit2, POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
        return 0;
    case WM_NCDESTROY:
        RemoveWindowSubclass(window, &edit2Proc, Edit2SubclassId);
        break;
    default:
        break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

LRESULT CALLBACK MainWindow::edit3Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR, DWORD_PTR data) {
    auto* self = reinterpret_cast<MainWindow*>(data);
    switch (message) {
    case WM_CONTEXTMENU:
        self->showEditMenu(
            IdEdit3, POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
        return 0;
    case WM_NCDESTROY:
        RemoveWindowSubclass(window, &edit3Proc, Edit3SubclassId);
        break;
    default:
        break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

LRESULT CALLBACK MainWindow::memoProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR, DWORD_PTR) {
    if (message == WM_GETDLGCODE) {
        // A multi-line edit asks for every key; the read-only log needs only
        // the arrows to scroll, so Tab leaves it and Enter does not beep. No
        // select-all when it takes the focus either.
        const LRESULT code = DefSubclassProc(window, message, wParam, lParam);
        return code & ~static_cast<LRESULT>(DLGC_WANTALLKEYS | DLGC_WANTTAB | DLGC_HASSETSEL);
    }
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(window, &memoProc, MemoSubclassId);
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

LRESULT CALLBACK MainWindow::applicationProc(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr && self->form_ != nullptr) {
        switch (message) {
        case WM_ACTIVATE:
            // The taskbar button activates this window; hand the activation
            // on to the form, or to the box or dialog it has open.
            if (LOWORD(wParam) != WA_INACTIVE && IsWindowVisible(self->form_)) {
                HWND target = GetLastActivePopup(window);
                if (target == window || !IsWindowVisible(target) || !IsWindowEnabled(target)) {
                    target = self->form_;
                }
                SetActiveWindow(target);
                return 0;
            }
            break;
        case WM_CLOSE:
            // Close from the taskbar button's menu closes the form.
            PostMessageW(self->form_, WM_CLOSE, 0, 0);
            return 0;
        default:
            break;
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK MainWindow::formProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return self->handleMessage(message, wParam, lParam);
}

LRESULT MainWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        if (lParam != 0 && controller_ != nullptr) {
            onCommand(LOWORD(wParam), HIWORD(wParam));
        } else if (lParam == 0 && LOWORD(wParam) == IDCANCEL && controller_ != nullptr) {
            // Esc, as the dialog manager hands it over: stops a running
            // conversion after asking.
            handle([this] { controller_->StopConversion(); });
        }
        return 0;
    case WM_RUN_POSTED_TASK: {
        std::unique_ptr<std::function<void()>> task(
            reinterpret_cast<std::function<void()>*>(lParam));
        handle(*task);
        return 0;
    }
    case WM_CTLCOLORSTATIC: {
        const auto dc = reinterpret_cast<HDC>(wParam);
        const auto child = reinterpret_cast<HWND>(lParam);
        const int id = GetDlgCtrlID(child);
        if (id == IdEdit1 || id == IdEdit2 || id == IdEdit3 || id == IdMemo1) {
            // Read-only edits keep the window colour of an edit, as the
            // designer's edits do, instead of Windows' grey.
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            SetBkColor(dc, GetSysColor(COLOR_WINDOW));
            return reinterpret_cast<LRESULT>(editBackground_);
        }
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        SetTextColor(dc, isLink(child) ? RGB(0, 0, 255) : GetSysColor(COLOR_BTNTEXT));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_SETCURSOR:
        if (isLink(reinterpret_cast<HWND>(wParam)) && LOWORD(lParam) == HTCLIENT) {
            SetCursor(handCursor_);
            return TRUE;
        }
        break;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            const HWND focus = GetFocus();
            if (focus != nullptr && IsChild(form_, focus)) {
                lastFocus_ = focus;
            }
        } else if (lastFocus_ != nullptr && IsWindowEnabled(lastFocus_)) {
            SetFocus(lastFocus_);
            return 0;
        }
        break;
    case WM_SYSCOMMAND:
        // Minimising goes through the application's window, which hides the
        // form with it and keeps the taskbar button.
        if ((wParam & 0xFFF0) == SC_MINIMIZE) {
            ShowWindow(application_, SW_MINIMIZE);
            return 0;
        }
        break;
    case WM_GETDPISCALEDSIZE: {
        // The frame does not grow in proportion with the client area, so
        // Windows is told the exact size for the new DPI.
        const UINT dpi = static_cast<UINT>(wParam);
        const RECT frame =
            windowRectForClient(MulDiv(FormClientWidth, static_cast<int>(dpi), 96),
                                MulDiv(FormClientHeight, static_cast<int>(dpi), 96), dpi);
        auto* size = reinterpret_cast<SIZE*>(lParam);
        size->cx = frame.right - frame.left;
        size->cy = frame.bottom - frame.top;
        return TRUE;
    }
    case WM_DPICHANGED: {
        // Moved to a monitor of another DPI: the same form, scaled anew.
        dpi_ = HIWORD(wParam);
        applyDpi();
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        const RECT frame =
            windowRectForClient(scaled(FormClientWidth), scaled(FormClientHeight), dpi_);
        SetWindowPos(form_, nullptr, suggested->left, suggested->top, frame.right - frame.left,
                     frame.bottom - frame.top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_DROPFILES:
        onDropFiles(reinterpret_cast<HDROP>(wParam));
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_ENDSESSION:
        // Windows ends the program once this returns: the run is waited for
        // so that its staging folder goes, and the modules are freed.
        if (wParam != FALSE) {
            handle([this] { controller_->SessionEnding(); });
        }
        return 0;
    case WM_CLOSE: {
        bool mayClose = true;
        handle([this, &mayClose] { mayClose = controller_->FormCloseQuery(); });
        if (mayClose) {
            handle([this] { controller_->FormClose(); });
            DestroyWindow(form_);
        }
        return 0;
    }
    case WM_DESTROY:
        drainPostedTasks();
        return 0;
    case WM_NCDESTROY:
        form_ = nullptr;
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(form_, message, wParam, lParam);
}

void MainWindow::onDropFiles(HDROP drop) {
    std::vector<std::string> paths;
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT index = 0; index < count; ++index) {
        const UINT length = DragQueryFileW(drop, index, nullptr, 0);
        std::wstring path(length + 1, L'\0');
        DragQueryFileW(drop, index, path.data(), length + 1);
        path.resize(length);
        paths.push_back(toUtf8(path));
    }
    POINT point{};
    DragQueryPoint(drop, &point);
    DragFinish(drop);
    const ui::DropTarget target = dropTargetAt(point);
    handle([this, target, &paths] { controller_->FilesDropped(target, paths); });
}

ui::DropTarget MainWindow::dropTargetAt(POINT clientPoint) const {
    // Disabled controls count too: where the drop landed is what matters,
    // and the controller refuses drops during a run itself.
    const HWND child = ChildWindowFromPointEx(form_, clientPoint, CWP_SKIPINVISIBLE);
    switch (child != nullptr && child != form_ ? GetDlgCtrlID(child) : 0) {
    case IdButton1:
    case IdEdit1:
        return ui::DropTarget::Audio1;
    case IdButton2:
    case IdEdit2:
        return ui::DropTarget::Audio2;
    case IdButton4:
    case IdEdit3:
        return ui::DropTarget::XA;
    default:
        return ui::DropTarget::Elsewhere;
    }
}

void MainWindow::drainPostedTasks() {
    MSG message{};
    while (PeekMessageW(&message, form_, WM_RUN_POSTED_TASK, WM_RUN_POSTED_TASK, PM_REMOVE)) {
        delete reinterpret_cast<std::function<void()>*>(message.lParam);
    }
}

std::string MainWindow::text(ui::FormControl edit) const {
    return toUtf8(windowText(control(controlId(edit))));
}

void MainWindow::setText(ui::FormControl edit, const std::string& text) {
    SetWindowTextW(control(controlId(edit)), toWide(text).c_str());
}

bool MainWindow::isChecked(ui::FormControl button) const {
    return SendMessageW(control(controlId(button)), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void MainWindow::setChecked(ui::FormControl button, bool checked) {
    const int id = controlId(button);
    if (checked && (id == IdRadioButton1 || id == IdRadioButton2)) {
        CheckRadioButton(form_, IdRadioButton1, IdRadioButton2, id);
        return;
    }
    SendMessageW(control(id), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void MainWindow::showProgress(std::optional<int> percent) {
    SetWindowTextW(form_, toWide(ui::progressCaption(percent)).c_str());
    showTaskbarProgress(percent);
}

void MainWindow::showTaskbarProgress(std::optional<int> percent) {
    if (!taskbarTried_) {
        taskbarTried_ = true;
        ITaskbarList3* list = nullptr;
        if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_ITaskbarList3, reinterpret_cast<void**>(&list)))) {
            if (SUCCEEDED(list->HrInit())) {
                taskbar_ = list;
            } else {
                list->Release();
            }
        }
    }
    if (taskbar_ == nullptr) {
        return;
    }
    // The taskbar button is the application's window's.
    if (percent) {
        taskbar_->SetProgressState(application_, TBPF_NORMAL);
        taskbar_->SetProgressValue(application_, static_cast<ULONGLONG>(*percent), 100);
    } else {
        taskbar_->SetProgressState(application_, TBPF_NOPROGRESS);
    }
}

void MainWindow::setEnabled(ui::FormControl which, bool enabled) {
    const HWND window = control(controlId(which));
    const bool hadFocus = GetFocus() == window;
    EnableWindow(window, enabled ? TRUE : FALSE);
    if (!enabled && hadFocus) {
        // A disabled control cannot keep the focus; the next one takes it,
        // so the keyboard still reaches the form.
        SetFocus(GetNextDlgTabItem(form_, window, FALSE));
    }
}

void MainWindow::appendLogLine(const std::string& text) {
    const HWND memo = control(IdMemo1);
    std::wstring line = withCrLf(toWide(text));
    if (GetWindowTextLengthW(memo) > 0) {
        line.insert(0, L"\r\n");
    }
    // Appended at the end, whatever the person has selected, and scrolled
    // into view.
    SendMessageW(memo, EM_SETSEL, static_cast<WPARAM>(-1), -1);
    const int end = GetWindowTextLengthW(memo);
    SendMessageW(memo, EM_SETSEL, static_cast<WPARAM>(end), end);
    SendMessageW(memo, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line.c_str()));
    SendMessageW(memo, EM_SCROLLCARET, 0, 0);
}

void MainWindow::closeForm() {
    PostMessageW(form_, WM_CLOSE, 0, 0);
}

void MainWindow::postToWindowThread(std::function<void()> task) {
    auto owned = std::make_unique<std::function<void()>>(std::move(task));
    const HWND form = form_;
    if (form != nullptr &&
        PostMessageW(form, WM_RUN_POSTED_TASK, 0, reinterpret_cast<LPARAM>(owned.get()))) {
        owned.release(); // the window's thread owns it now
    }
}

} // namespace veltrane::win32
