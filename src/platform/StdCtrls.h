// The hidden controls of the main form: edit boxes and a list box. They hold
// state only; none of them is ever shown, so none has a window of its own.
#pragma once

#include "Component.h"
#include "Strings.h"

// Settings every control accepts; position and size have no visible effect
// on a hidden control but are kept as stored.
class TControl : public TComponent {
public:
    using TComponent::TComponent;
    void SetProperty(const QString& name, const TPropValue& value) override;

    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool Visible = true;
};

class TEdit : public TControl {
public:
    using TControl::TControl;
    void SetProperty(const QString& name, const TPropValue& value) override;

    const QString& Text() const { return text_; }
    void SetText(const QString& text) { text_ = text; }

private:
    QString text_;
};

class TListBox : public TControl {
public:
    using TControl::TControl;
    void SetProperty(const QString& name, const TPropValue& value) override;

    TStrings Items;
};
