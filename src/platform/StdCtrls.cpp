/*
 * Applies form-resource settings to the hidden controls. Each subclass handles its own names and
 * passes the rest on to TControl, which keeps position, size and visibility and hands any name it
 * does not know to UnknownProperty.
 */
#include "StdCtrls.h"

void TControl::SetProperty(const QString& name, const TPropValue& value)
{
    if (name == QLatin1String("Left"))
        Left = int(value.AsInteger(name));
    else if (name == QLatin1String("Top"))
        Top = int(value.AsInteger(name));
    else if (name == QLatin1String("Width"))
        Width = int(value.AsInteger(name));
    else if (name == QLatin1String("Height"))
        Height = int(value.AsInteger(name));
    else if (name == QLatin1String("Visible"))
        Visible = value.AsBoolean(name);
    else if (name == QLatin1String("TabOrder"))
        value.AsInteger(name);
    else
        UnknownProperty(this, name);
}

void TEdit::SetProperty(const QString& name, const TPropValue& value)
{
    if (name == QLatin1String("Text"))
        text_ = value.AsString(name);
    else
        TControl::SetProperty(name, value);
}

void TListBox::SetProperty(const QString& name, const TPropValue& value)
{
    // ItemHeight, like TabOrder in TControl, is read but stored nowhere, since no control is ever
    // shown.
    if (name == QLatin1String("ItemHeight"))
        value.AsInteger(name);
    else
        TControl::SetProperty(name, value);
}
