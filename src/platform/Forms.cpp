#include "Forms.h"

#include "Exceptions.h"
#include "Menus.h"
#include "MessageBox.h"
#include "SysUtils.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QSocketNotifier>
#include <QWindow>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

TApplication* Application = nullptr;

// The form resources and icons are embedded in the executable.
static void InitResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace {

const QEvent::Type QuitRequest = static_cast<QEvent::Type>(QEvent::registerEventType());

QString& StartupDir()
{
    static QString dir;
    return dir;
}

// SIGTERM, SIGINT and SIGHUP end the program as a quit request does. The
// handler only writes a byte to a socket; the loop reads it and terminates.
int signalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
}

} // namespace

QString ApplicationTitle(const QString& exePath)
{
    QString name = exePath.mid(exePath.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

TFileName ParamStr0()
{
    QByteArray path(256, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", path.data(), size_t(path.size()));
        if (n < 0)
            return TFileName();
        if (n < path.size()) {
            path.truncate(n);
            return TFileName::FromBytes(path);
        }
        path.resize(path.size() * 2);
    }
}

QString StartupDirectory()
{
    return StartupDir();
}

TProgram::TProgram(int& argc, char** argv)
{
    StartupDir() = QDir::currentPath();
    Application = new TApplication(argc, argv);
}

TProgram::~TProgram()
{
    Application->DestroyForms();
    delete Application;
    Application = nullptr;
}

TApplication::TApplication(int& argc, char** argv)
    : qapp_(QApplication::instance() ? nullptr : new QApplication(argc, argv)), title_(ApplicationTitle(ParamStr0()))
{
    if (StartupDir().isEmpty())
        StartupDir() = QDir::currentPath();
    InitResources();
    InitDecimalSeparator();
    QApplication::setApplicationName(title_);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/mainicon.xpm")));
    // The program lives in the tray: closing its last window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    InstallSignalHandlers();
}

TApplication::~TApplication()
{
    DestroyForms();
    delete qapp_;
}

void TApplication::InstallSignalHandlers()
{
    if (signalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char byte;
        [[maybe_unused]] ssize_t n = ::read(signalPipe[0], &byte, 1);
        Terminate();
    });
    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}

void TApplication::AdoptForm(TForm* form)
{
    forms_.push_back(form);
    form->Create(form->ClassName());
    if (!mainForm_)
        mainForm_ = form;
}

void TApplication::Run()
{
    if (mainForm_)
        ShowMainForm(mainForm_);
    if (!terminated_)
        QApplication::exec();
}

void TApplication::ShowMainForm(TForm* form)
{
    minimizedForm_ = nullptr;
    if (ShowState == TShowState::MinimizedNoActivate) {
        // Only a minimised button would show; the main window stays hidden.
        minimizedForm_ = form;
    } else if (ShowState == TShowState::Maximized) {
        form->ShowMaximized();
    } else {
        form->SetVisible(true);
    }
}

void TApplication::Restore()
{
    if (!minimizedForm_)
        return;
    TForm* form = minimizedForm_;
    minimizedForm_ = nullptr;
    form->SetVisible(true);
}

void TApplication::Terminate()
{
    QCoreApplication::postEvent(this, new QEvent(QuitRequest));
}

void TApplication::ProcessMessages()
{
    QCoreApplication::processEvents();
}

bool TApplication::event(QEvent* e)
{
    if (e->type() == QuitRequest) {
        TakeQuitRequest();
        return true;
    }
    return QObject::event(e);
}

// A quit taken while a modal box is open closes the box as if cancelled and
// ends every loop that runs.
void TApplication::TakeQuitRequest()
{
    terminated_ = true;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->isModal()) {
            if (auto* dialog = qobject_cast<QDialog*>(w))
                dialog->reject();
            else
                w->close();
        }
    }
    QCoreApplication::exit(0);
}

void TApplication::HandleException()
{
    QString message;
    try {
        throw;
    } catch (const EDeleteError& e) {
        // A printed card whose file stays is never shown again by a later
        // tick: its refusal waits for the open box instead of being dropped.
        if (errorBoxOpen_) {
            refusals_.append(e.Message());
            return;
        }
        message = e.Message();
    } catch (const Exception& e) {
        message = e.Message();
    } catch (const std::bad_alloc&) {
        message = QStringLiteral("Out of memory");
    } catch (const std::exception& e) {
        message = QString::fromLocal8Bit(e.what());
    } catch (...) {
        message = QStringLiteral("Unknown error");
    }
    ShowException(message);
}

void TApplication::ShowException(const QString& message)
{
    // At most one error box at a time: a tick that fails again while the box
    // of an earlier failure is open shows nothing; the cause, if it persists,
    // is shown again by a tick after the box has been closed.
    if (errorBoxOpen_)
        return;
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    QString text = message;
    if (!text.isEmpty() && text.back().unicode() > '.')
        text += QLatin1Char('.');
    TMessageBox box(QMessageBox::Critical, title_, text);
    box.setObjectName(QStringLiteral("ErrorBox"));
    MakeModal(&box);
    errorBoxOpen_ = true;
    box.exec();
    errorBoxOpen_ = false;
    if (!refusals_.isEmpty() && !terminated_)
        ShowException(refusals_.takeFirst());
}

// An application-modal box would block the tray icon's window as well; a box
// modal to the forms' windows blocks them and nothing else.
void TApplication::MakeModal(QWidget* box) const
{
    if (forms_.empty())
        return;
    box->setParent(forms_.front()->Window(), box->windowFlags() | Qt::Dialog);
    box->setWindowModality(Qt::WindowModal);
}

void TApplication::Dispatch(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (...) {
        HandleException();
    }
}

void TApplication::DestroyForms()
{
    while (!forms_.empty()) {
        TForm* form = forms_.back();
        forms_.pop_back();
        delete form;
    }
    mainForm_ = nullptr;
}

// The main window: blank, with the form's context menu.
class TFormWindow : public QWidget {
public:
    explicit TFormWindow(TForm* form) : form_(form) {}

protected:
    void contextMenuEvent(QContextMenuEvent* e) override
    {
        TPopupMenu* menu = form_->PopupMenu();
        if (!menu)
            return;
        const QPoint at = e->reason() == QContextMenuEvent::Keyboard ? mapToGlobal(QPoint(0, 0)) : e->globalPos();
        Application->Dispatch([&] { menu->Popup(at.x(), at.y()); });
    }

    // Shift+F10 is the keyboard's context-menu request, as the Menu key is.
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_F10 && e->modifiers() == Qt::ShiftModifier) {
            QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(0, 0), mapToGlobal(QPoint(0, 0)));
            QCoreApplication::sendEvent(this, &request);
            return;
        }
        QWidget::keyPressEvent(e);
    }

    void closeEvent(QCloseEvent* e) override
    {
        // Closing the main window always ends the program.
        QWidget::closeEvent(e);
        Application->Terminate();
    }

    void showEvent(QShowEvent* e) override
    {
        QWidget::showEvent(e);
        fitOuterFrame();
    }

private:
    // The stored size is that of the outer frame; the window manager's frame
    // is known only once the window is shown.
    void fitOuterFrame()
    {
        const QSize frame = frameGeometry().size() - size();
        if (isMaximized() || isMinimized())
            return;
        const QSize wanted = outer_ - frame;
        if (wanted != size())
            resize(wanted);
    }

public:
    QSize outer_;

private:
    TForm* form_;
};

TForm::TForm(TComponent* owner) : TResourceRoot(owner), window_(new TFormWindow(this))
{
}

TForm::~TForm()
{
    // Components first (the tray icon leaves the notification area), then
    // the window.
    while (!Components().empty())
        delete Components().back();
    delete window_;
}

void TForm::SetProperty(const QString& name, const TPropValue& value)
{
    if (name == QLatin1String("Left"))
        left_ = int(value.AsInteger(name));
    else if (name == QLatin1String("Top"))
        top_ = int(value.AsInteger(name));
    else if (name == QLatin1String("Width"))
        width_ = int(value.AsInteger(name));
    else if (name == QLatin1String("Height"))
        height_ = int(value.AsInteger(name));
    else if (name == QLatin1String("Caption"))
        caption_ = value.AsString(name);
    else if (name == QLatin1String("Color") || name == QLatin1String("Font.Charset") ||
             name == QLatin1String("Font.Color"))
        value.AsIdent(name);
    else if (name == QLatin1String("Font.Height") || name == QLatin1String("PixelsPerInch") ||
             name == QLatin1String("TextHeight"))
        value.AsInteger(name);
    else if (name == QLatin1String("Font.Name"))
        value.AsString(name);
    else if (name == QLatin1String("Font.Style"))
        value.AsSet(name);
    else if (name == QLatin1String("OldCreateOrder") || name == QLatin1String("Scaled"))
        value.AsBoolean(name);
    else
        UnknownProperty(this, name);
    window_->setWindowTitle(caption_);
    window_->move(left_, top_);
    window_->outer_ = QSize(width_, height_);
    window_->resize(width_, height_);
}

TNotifyEvent* TForm::Event(const QString& name)
{
    return name == QLatin1String("OnCreate") ? &OnCreate : nullptr;
}

bool TForm::IsReference(const QString& name) const
{
    return name == QLatin1String("PopupMenu");
}

void TForm::SetReference(const QString& name, TComponent* target)
{
    popupMenu_ = dynamic_cast<TPopupMenu*>(target);
    if (!popupMenu_)
        UnknownProperty(this, name);
}

bool TForm::Visible() const
{
    return window_->isVisible();
}

void TForm::SetVisible(bool visible)
{
    window_->setVisible(visible);
}

void TForm::ShowMaximized()
{
    window_->showMaximized();
}

QWidget* TForm::Window() const
{
    return window_;
}

void TForm::Create(const QString& className)
{
    window_->setObjectName(className);
    window_->setWindowIcon(QIcon(QStringLiteral(":/mainicon.xpm")));
    ReadFormResource(this, className);
    if (OnCreate) {
        try {
            OnCreate(this);
        } catch (...) {
            Application->HandleException();
        }
    }
}

void TForm::BindField(const QString& name, TComponent* component)
{
    const auto it = fields_.find(name);
    if (it != fields_.end())
        (*it)(component);
}

TNotifyEvent TForm::FindMethod(const QString& name)
{
    const auto it = methods_.find(name);
    if (it == methods_.end())
        throw EResourceError(QStringLiteral("Form resource: method %1 not found").arg(name));
    return *it;
}

void TForm::ThrowWrongClass(const char* name)
{
    throw EResourceError(QStringLiteral("Form resource: %1 has the wrong class").arg(QString::fromLatin1(name)));
}
