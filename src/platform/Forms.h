// The application object and forms: the message loop, the quit request, the
// default error handler, and the main window.
#pragma once

#include "Component.h"
#include "FileName.h"
#include "FormResource.h"

#include <QHash>
#include <QObject>
#include <QWidget>
#include <functional>

class QApplication;
class TForm;
class TPopupMenu;

// How the program was asked to show its main window at start.
enum class TShowState { Normal, Maximized, MinimizedNoActivate };

class TApplication : public QObject {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    // Derived once from the executable's file name.
    const QString& Title() const { return title_; }
    TForm* MainForm() const { return mainForm_; }
    bool Terminated() const { return terminated_; }
    // The start-up show state; always Normal on Linux.
    TShowState ShowState = TShowState::Normal;
    // True while a minimised start keeps the main window hidden.
    bool Minimized() const { return minimizedForm_ != nullptr; }

    void Initialize() {}
    // Stores the new form in ref, then builds it from its resource.
    template <class T>
    void CreateForm(T*& ref)
    {
        T* form = new T(nullptr);
        ref = form;
        AdoptForm(form);
    }
    void Run();
    // Shows the main form as the start-up show state asks: normal, maximised,
    // or not at all (a minimised start keeps it hidden until Restore).
    void ShowMainForm(TForm* form);
    // Posts one quit request to the end of the queue and returns.
    void Terminate();
    void ProcessMessages();
    // Restores a minimised application: the main window is shown normal.
    void Restore();

    // The default handler for the error being handled (call inside catch).
    void HandleException();
    // Shows one error message in the default handler's box.
    void ShowException(const QString& message);
    // Runs a handler, passing any error that escapes it to the default handler.
    void Dispatch(const std::function<void()>& handler);

    // Prepares a box of this application: modal over the program's windows
    // while leaving the tray icon and its menu working.
    void MakeModal(QWidget* box) const;

    // Releases the forms (the tray icon leaves the notification area).
    void DestroyForms();

protected:
    bool event(QEvent* e) override;

private:
    void AdoptForm(TForm* form);
    void TakeQuitRequest();
    void InstallSignalHandlers();
    // A box is open, or refusals wait to follow the one that closed.
    bool BoxTurnTaken() const { return errorBoxOpen_ || !refusals_.isEmpty(); }
    // Shows one box and returns when it has closed; a waiting refusal is
    // then posted to the loop, so that its box opens after this call ended.
    void ShowBox(const QString& message);
    void ShowNextRefusal();

    QApplication* qapp_;
    QString title_;
    TForm* mainForm_ = nullptr;
    std::vector<TForm*> forms_;
    bool terminated_ = false;
    TForm* minimizedForm_ = nullptr;
    bool errorBoxOpen_ = false;
    // Refusals to delete a printed card that arrived while a box was open:
    // each is shown once, after that box, one box after another.
    QStringList refusals_;
};

extern TApplication* Application;

// The title rule: the file-name part after the last '/', cut before its first
// '.', the first character kept and the rest lower-cased.
QString ApplicationTitle(const QString& exePath);
// The executable's absolute path, as the system holds it.
TFileName ParamStr0();
// The working directory the program was started in.
QString StartupDirectory();

// Unit initialisation and finalisation around the main block: creates the
// application object first and releases everything at the end.
class TProgram {
public:
    TProgram(int& argc, char** argv);
    ~TProgram();
};

class TFormWindow;

class TForm : public TResourceRoot {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;

    void SetProperty(const QString& name, const TPropValue& value) override;
    TNotifyEvent* Event(const QString& name) override;
    bool IsReference(const QString& name) const override;
    void SetReference(const QString& name, TComponent* target) override;

    bool Visible() const;
    void SetVisible(bool visible);
    void ShowMaximized();
    QWidget* Window() const;
    TPopupMenu* PopupMenu() const { return popupMenu_; }
    const QString& Caption() const { return caption_; }

    TNotifyEvent OnCreate;

    // Reads the resource named after the class and raises OnCreate; an error
    // that escapes OnCreate goes to the default handler.
    void Create(const QString& className);

    // Published fields and methods, bound by name from the resource.
    void BindField(const QString& name, TComponent* component) override;
    TNotifyEvent FindMethod(const QString& name) override;

protected:
    template <class T>
    void Publish(const char* name, T*& field)
    {
        fields_.insert(QString::fromLatin1(name), [&field, name](TComponent* c) {
            field = dynamic_cast<T*>(c);
            if (!field)
                ThrowWrongClass(name);
        });
    }
    template <class F>
    void PublishMethod(const char* name, void (F::*method)(TObject*))
    {
        F* self = static_cast<F*>(this);
        methods_.insert(QString::fromLatin1(name), [self, method](TObject* sender) { (self->*method)(sender); });
    }

private:
    [[noreturn]] static void ThrowWrongClass(const char* name);

    TFormWindow* window_;
    QString caption_;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    TPopupMenu* popupMenu_ = nullptr;
    QHash<QString, std::function<void(TComponent*)>> fields_;
    QHash<QString, TNotifyEvent> methods_;
};
