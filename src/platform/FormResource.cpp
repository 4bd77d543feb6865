/*
 * Turns form resource text into a tree of TResourceObject blocks and builds a form's components
 * from it. ParseFormResource reads line by line with a stack of open blocks. ReadFormResource
 * loads the embedded file, checks the root's class and hands the tree to Reader. Reader creates
 * each component through the Registry factories and applies each setting as an event, a deferred
 * reference or a property. It resolves references once every component exists, then calls Loaded
 * on children before their holders, and on the form last.
 */
#include "FormResource.h"

#include "Exceptions.h"
#include "ExtCtrls.h"
#include "FileCtrl.h"
#include "Menus.h"
#include "Report.h"
#include "StdCtrls.h"
#include "TrayIcon.h"

#include <QFile>
#include <QHash>
#include <functional>

namespace {

[[noreturn]] void Fault(int line, const QString& what)
{
    throw EResourceError(QStringLiteral("Form resource, line %1: %2").arg(line).arg(what));
}

bool IsIdentChar(QChar c)
{
    // The '.' lets dotted names such as Font.Height pass as setting names and identifiers.
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.');
}

// Parses one value: an integer, a quoted string ('' stands for one quote),
// an identifier, or a set [a, b].
TPropValue ParseValue(const QString& text, int line)
{
    TPropValue value;
    const QString t = text.trimmed();
    if (t.isEmpty())
        Fault(line, QStringLiteral("missing value"));
    if (t.startsWith(QLatin1Char('\''))) {
        QString s;
        int i = 1;
        for (;;) {
            if (i >= t.size())
                Fault(line, QStringLiteral("unterminated string"));
            if (t[i] == QLatin1Char('\'')) {
                // A doubled quote inside a string stands for one quote, so 'it''s' yields it's.
                if (i + 1 < t.size() && t[i + 1] == QLatin1Char('\'')) {
                    s += QLatin1Char('\'');
                    i += 2;
                    continue;
                }
                // The closing quote must end the value: 'a' b is refused.
                if (i + 1 != t.size())
                    Fault(line, QStringLiteral("text after string"));
                break;
            }
            s += t[i++];
        }
        value.kind = TPropValue::Kind::String;
        value.text = s;
        return value;
    }
    if (t.startsWith(QLatin1Char('['))) {
        if (!t.endsWith(QLatin1Char(']')))
            Fault(line, QStringLiteral("unterminated set"));
        value.kind = TPropValue::Kind::Set;
        // Empty parts are dropped before trimming, so [] gives no item and [a,,b] gives two.
        for (const QString& item : t.mid(1, t.size() - 2).split(QLatin1Char(','), Qt::SkipEmptyParts))
            value.items << item.trimmed();
        return value;
    }
    bool ok = false;
    // Integers are tried before identifiers, so -5 becomes an Integer while a word such as True
    // falls through to the identifier check.
    const qint64 n = t.toLongLong(&ok);
    if (ok) {
        value.kind = TPropValue::Kind::Integer;
        value.integer = n;
        return value;
    }
    for (QChar c : t)
        if (!IsIdentChar(c))
            Fault(line, QStringLiteral("bad value '%1'").arg(t));
    value.kind = TPropValue::Kind::Ident;
    value.text = t;
    return value;
}

using Factory = std::function<TComponent*(TComponent*)>;

template <class T>
std::pair<QString, Factory> Class(const char* name)
{
    return {QString::fromLatin1(name), [](TComponent* owner) -> TComponent* { return new T(owner); }};
}

const QHash<QString, Factory>& Registry()
{
    // Built once on first use. Only these class names may appear in a resource; any other makes
    // CreateComponent raise EResourceError.
    static const QHash<QString, Factory> registry = {
        Class<TEdit>("TEdit"),
        Class<TListBox>("TListBox"),
        Class<TFileListBox>("TFileListBox"),
        Class<TTimer>("TTimer"),
        Class<TRxTrayIcon>("TRxTrayIcon"),
        Class<TppReport>("TppReport"),
        Class<TppHeaderBand>("TppHeaderBand"),
        Class<TppDetailBand>("TppDetailBand"),
        Class<TppFooterBand>("TppFooterBand"),
        Class<TppLabel>("TppLabel"),
        Class<TPopupMenu>("TPopupMenu"),
        Class<TMenuItem>("TMenuItem"),
    };
    return registry;
}

struct PendingReference {
    TComponent* component;
    QString setting;
    QString target;
};

class Reader {
public:
    explicit Reader(TResourceRoot* form) : form_(form) {}

    void Read(const TResourceObject& root)
    {
        form_->Name = root.name;
        Apply(form_, root);
        for (const TResourceObject& child : root.children)
            Create(child, nullptr);
        // References are resolved only after every component exists, so a setting may name a
        // component declared later in the resource.
        for (const PendingReference& ref : references_) {
            TComponent* target = Find(ref.target);
            if (!target)
                throw EResourceError(QStringLiteral("Form resource: %1.%2 names unknown component %3")
                                         .arg(ref.component->Name, ref.setting, ref.target));
            ref.component->SetReference(ref.setting, target);
        }
        for (const TResourceObject& child : root.children)
            CallLoaded(child);
        form_->Loaded();
    }

private:
    void Create(const TResourceObject& object, TComponent* holder)
    {
        // Every component is owned by the form, whatever block holds it. The holder receives it
        // only through AddChild.
        TComponent* component = CreateComponent(object.className, form_);
        component->Name = object.name;
        // With a repeated name, the later component replaces the earlier one in byName_, for
        // reference lookup and for Loaded alike.
        byName_.insert(object.name, component);
        form_->BindField(object.name, component);
        if (holder)
            holder->AddChild(component);
        Apply(component, object);
        for (const TResourceObject& child : object.children)
            Create(child, component);
    }

    void Apply(TComponent* component, const TResourceObject& object)
    {
        for (const auto& [setting, value] : object.settings) {
            // An event setting names a form method, which FindMethod must know. A reference
            // setting is queued until Read resolves it. Everything else goes to SetProperty, which
            // checks the value's kind.
            if (TNotifyEvent* event = component->Event(setting))
                *event = form_->FindMethod(value.AsIdent(setting));
            else if (component->IsReference(setting))
                references_.push_back({component, setting, value.AsIdent(setting)});
            else
                component->SetProperty(setting, value);
        }
    }

    // Each component is loaded after the components it holds.
    void CallLoaded(const TResourceObject& object)
    {
        for (const TResourceObject& child : object.children)
            CallLoaded(child);
        // Create entered each block's name into byName_, so the lookup finds a component here.
        byName_.value(object.name)->Loaded();
    }

    TComponent* Find(const QString& name) const
    {
        // The form's own name resolves to the form. An unknown name gives null, which Read reports
        // with the setting that used it.
        return name == form_->Name ? form_ : byName_.value(name);
    }

    TResourceRoot* form_;
    QHash<QString, TComponent*> byName_;
    std::vector<PendingReference> references_;
};

} // namespace

TResourceObject ParseFormResource(const QString& text)
{
    // Holds the blocks opened but not yet ended, innermost last.
    std::vector<TResourceObject> stack;
    TResourceObject root;
    bool haveRoot = false;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const int line = i + 1;
        const QString l = lines[i].trimmed();
        if (l.isEmpty())
            continue;
        if (l.startsWith(QLatin1String("object "))) {
            const QString head = l.mid(7);
            const int colon = head.indexOf(QLatin1Char(':'));
            if (colon < 0)
                Fault(line, QStringLiteral("expected 'object Name: Class'"));
            TResourceObject object;
            object.name = head.left(colon).trimmed();
            object.className = head.mid(colon + 1).trimmed();
            if (object.name.isEmpty() || object.className.isEmpty())
                Fault(line, QStringLiteral("expected 'object Name: Class'"));
            // A block opened after the root has closed is refused. Blocks opened while the root is
            // still open become its descendants.
            if (haveRoot && stack.empty())
                Fault(line, QStringLiteral("a second root object"));
            stack.push_back(std::move(object));
            continue;
        }
        if (l == QLatin1String("end")) {
            if (stack.empty())
                Fault(line, QStringLiteral("'end' without 'object'"));
            TResourceObject done = std::move(stack.back());
            stack.pop_back();
            // Closing the outermost block makes it the root; closing any other block appends it to
            // the block around it.
            if (stack.empty()) {
                root = std::move(done);
                haveRoot = true;
            } else {
                stack.back().children.push_back(std::move(done));
            }
            continue;
        }
        // Any other line must be a setting inside an open block. The name is whatever stands left
        // of the first '=', so a value may itself contain '='.
        const int eq = l.indexOf(QLatin1Char('='));
        if (eq < 0 || stack.empty())
            Fault(line, QStringLiteral("expected 'Setting = value'"));
        const QString setting = l.left(eq).trimmed();
        for (QChar c : setting)
            if (!IsIdentChar(c))
                Fault(line, QStringLiteral("bad setting name '%1'").arg(setting));
        stack.back().settings.emplace_back(setting, ParseValue(l.mid(eq + 1), line));
    }
    if (!stack.empty())
        Fault(int(lines.size()), QStringLiteral("missing 'end'"));
    if (!haveRoot)
        Fault(1, QStringLiteral("no object"));
    return root;
}

void ReadFormResource(TResourceRoot* form, const QString& className)
{
    // The ":/" prefix reads from the Qt resources built into the executable; for example, class
    // TMainForm reads ":/TMainForm.form".
    QFile file(QStringLiteral(":/%1.form").arg(className));
    if (!file.open(QIODevice::ReadOnly))
        throw EResourceError(QStringLiteral("Resource %1 not found").arg(className.toUpper()));
    const TResourceObject root = ParseFormResource(QString::fromUtf8(file.readAll()));
    // A resource whose root names a different class is refused, so a form is never built from
    // another form's description.
    if (root.className != className)
        throw EResourceError(QStringLiteral("Resource %1 describes %2").arg(className.toUpper(), root.className));
    Reader(form).Read(root);
}

TComponent* CreateComponent(const QString& className, TComponent* owner)
{
    const auto it = Registry().find(className);
    if (it == Registry().end())
        throw EResourceError(QStringLiteral("Form resource: class %1 not found").arg(className));
    return (*it)(owner);
}
