// The stored settings of Form1.
#pragma once

#include "vcl/Forms.h"

inline const TFormSettings Form1Settings = {
    .Name = "Form1",
    .Left = 192,
    .Top = 124,
    .Caption = "Дерево Пифагора",
    .ClientWidth = 614,
    .ClientHeight = 445,
    .Color = clBtnFace,
    .Font = {.Charset = DEFAULT_CHARSET, .Color = clWindowText, .Height = -11, .Name = "MS Sans Serif", .Style = 0},
    .OldCreateOrder = false,
    .PixelsPerInch = 96,
    .TextHeight = 13,
    .OnCreate = "FormCreate",
    .OnPaint = "FormPaint",
};
