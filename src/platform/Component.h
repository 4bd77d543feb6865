// Components: the objects a form is built of. A component is owned by the
// form and released with it; its settings arrive by name from the form
// resource (FormResource.h), so each class says which settings it knows.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// One stored setting as the form resource spells it.
struct TPropValue {
    enum class Kind { Integer, String, Ident, Set };
    Kind kind = Kind::Integer;
    qint64 integer = 0;
    QString text;      // String and Ident
    QStringList items; // Set

    // Each accessor raises EResourceError naming the setting when the value
    // is not of the asked kind.
    qint64 AsInteger(const QString& setting) const;
    QString AsString(const QString& setting) const;
    QString AsIdent(const QString& setting) const;
    bool AsBoolean(const QString& setting) const; // True / False
    QStringList AsSet(const QString& setting) const;
};

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override; // releases the owned components, last created first

    QString Name;
    TComponent* Owner() const { return owner_; }
    const std::vector<TComponent*>& Components() const { return components_; }

    // A plain setting; unknown names raise EResourceError.
    virtual void SetProperty(const QString& name, const TPropValue& value);
    // The event of that name (OnTimer, BeforePrint, ...), or null.
    virtual TNotifyEvent* Event(const QString& name);
    // Settings that name another component (PopupMenu = PopupMenu1). They
    // are resolved after the whole resource has been read.
    virtual bool IsReference(const QString& name) const;
    virtual void SetReference(const QString& name, TComponent* target);
    // A component written inside this one in the resource (a band inside a
    // report, a field inside a band, an item inside a menu).
    virtual void AddChild(TComponent* child);
    // Called once every component has been read and every reference resolved.
    virtual void Loaded() {}

    QString ClassName() const;

private:
    TComponent* owner_;
    std::vector<TComponent*> components_;
};

// Raises EResourceError "<class>.<name>: unknown setting".
[[noreturn]] void UnknownProperty(const TComponent* component, const QString& name);
