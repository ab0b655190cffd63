// The form's controls as the Win32 window creates them: identifiers, window
// classes, styles, places and captions in 96-DPI pixels, in tab order.
#pragma once

#include "platform/windows/Win32Api.h"

namespace veltrane::win32 {

// The client area at 96 DPI; scaled with the window's DPI.
inline constexpr int FormClientWidth = 518;
inline constexpr int FormClientHeight = 315;
// The dialog font's size, whatever the DPI.
inline constexpr int FormFontPoints = 8;

// Control identifiers, named after the designer's controls. None is 1 or 2,
// which the dialog manager sends for Enter and Escape.
enum ControlId : int {
    IdButton1 = 101,
    IdEdit1,
    IdButton2,
    IdEdit2,
    IdButton4,
    IdEdit3,
    IdRadioButton1,
    IdRadioButton2,
    IdCheckBox1,
    IdButton3,
    IdLabel1,
    IdMemo1,
    IdLabel3,
    IdLabel2,
    IdLabel4,
    IdCheckBox2,
};

// The look of a control beyond its class.
enum class ControlKind { Button, PathEdit, Radio, Check, Label, Memo, Link };

struct ControlSpec {
    int id; // named after the designer's control
    ControlKind kind;
    const wchar_t* className;
    DWORD style;
    DWORD extendedStyle;
    int left, top, width, height;
    const wchar_t* caption; // empty for the edits and the log
};

inline constexpr DWORD ChildStyle = WS_CHILD | WS_VISIBLE;
inline constexpr DWORD PathEditStyle =
    ChildStyle | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL | ES_LEFT;
// No scroll bars and no ES_AUTOHSCROLL: the log wraps its lines.
inline constexpr DWORD MemoStyle =
    ChildStyle | WS_TABSTOP | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_LEFT;

// Created in this order, which is also the tab order: the labels, which take
// no focus, sit where the designer's z-order has them. The radio buttons form
// one group; the check box starts the next.
inline constexpr ControlSpec FormControls[] = {
    {IdButton1, ControlKind::Button, L"BUTTON", ChildStyle | WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON,
     0, 16, 16, 89, 25, L"Audio 1 Path"},
    {IdEdit1, ControlKind::PathEdit, L"EDIT", PathEditStyle | WS_GROUP, WS_EX_CLIENTEDGE, 128, 16,
     377, 21, L""},
    {IdButton2, ControlKind::Button, L"BUTTON", ChildStyle | WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON,
     0, 16, 48, 89, 25, L"Audio 2 Path"},
    {IdEdit2, ControlKind::PathEdit, L"EDIT", PathEditStyle | WS_GROUP, WS_EX_CLIENTEDGE, 128, 48,
     377, 21, L""},
    {IdButton4, ControlKind::Button, L"BUTTON", ChildStyle | WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON,
     0, 16, 80, 89, 25, L"Saved XA Path"},
    {IdEdit3, ControlKind::PathEdit, L"EDIT", PathEditStyle | WS_GROUP, WS_EX_CLIENTEDGE, 128, 80,
     377, 21, L""},
    {IdRadioButton1, ControlKind::Radio, L"BUTTON",
     ChildStyle | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 0, 24, 120, 57, 17, L"Driv3r"},
    {IdRadioButton2, ControlKind::Radio, L"BUTTON", ChildStyle | BS_AUTORADIOBUTTON, 0, 24, 152,
     113, 17, L"Driver Parallel Lines"},
    {IdCheckBox1, ControlKind::Check, L"BUTTON",
     ChildStyle | WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX, 0, 168, 152, 97, 17, L"Compress Audio"},
    // Beside "Compress Audio", with room to its right for one more box.
    {IdCheckBox2, ControlKind::Check, L"BUTTON",
     ChildStyle | WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX, 0, 272, 152, 81, 17, L"Keep pitch"},
    {IdButton3, ControlKind::Button, L"BUTTON", ChildStyle | WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON,
     0, 296, 128, 185, 25, L"Convert to XA"},
    {IdLabel1, ControlKind::Label, L"STATIC", ChildStyle | WS_GROUP | SS_LEFT | SS_NOPREFIX, 0, 8,
     176, 18, 13, L"Log"},
    {IdMemo1, ControlKind::Memo, L"EDIT", MemoStyle | WS_GROUP, WS_EX_CLIENTEDGE, 8, 192, 497, 89,
     L""},
    {IdLabel3, ControlKind::Link, L"STATIC",
     ChildStyle | WS_GROUP | SS_LEFT | SS_NOPREFIX | SS_NOTIFY, 0, 8, 296, 120, 13,
     L"Decoder: libsndfile"},
    {IdLabel2, ControlKind::Link, L"STATIC", ChildStyle | SS_LEFT | SS_NOPREFIX | SS_NOTIFY, 0, 176,
     296, 145, 13, L"Window: Win32 API"},
    {IdLabel4, ControlKind::Link, L"STATIC", ChildStyle | SS_LEFT | SS_NOPREFIX | SS_NOTIFY, 0, 360,
     296, 149, 13, L"Tag format: ID3v2 (id3.org)"},
};

} // namespace veltrane::win32
