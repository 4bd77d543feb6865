// A private CUPS server for tests, started through scripts/private-cups: its
// own folder, unix socket and raw queues whose jobs land in an output folder
// as job-<id>.pdf. Creating one points this process's libcups at it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class TCupsServer {
public:
    // Starts the server with these queues; the first becomes the default.
    // Raises std::runtime_error when the server does not come up.
    explicit TCupsServer(const QStringList& queues);
    ~TCupsServer();

    const QString& Socket() const { return socket_; }
    QString OutDir() const;

    void AddQueue(const QString& queue);
    void DeleteQueue(const QString& queue);
    void SetDefault(const QString& queue);
    void Reject(const QString& queue);
    void Accept(const QString& queue);
    void Stop();
    void Restart(); // same folder, same queues
    // Stops the server's process (SIGSTOP): it holds every connection and
    // answers nothing until Thaw. Stop and the destructor thaw it too.
    void Freeze();
    void Thaw();
    // The server's process id.
    qint64 Pid() const;

    // Jobs the server holds (any state), and the queue of the newest one.
    int JobCount() const;
    QString NewestJobQueue() const;
    // The document of the newest job written after `before` jobs existed:
    // waits up to 10 s for the backend. Empty when none arrives.
    QByteArray WaitForDocument(int before) const;
    int DocumentCount() const;
    // The state of job `id` as the server tells it; 0 when it does not.
    int JobState(int id) const;
    // The newest job's id; 0 when there is none.
    int NewestJobId() const;

private:
    void Admin(const QString& program, const QStringList& args) const;
    void Signal(int signal) const;
    QTemporaryDir out_;
    QByteArray savedHome_, savedServer_;
    QString dir_;
    QString socket_;
};

// Runs a program and returns its standard output; raises std::runtime_error
// when it fails.
QByteArray RunTool(const QString& program, const QStringList& args);

// A test suite sharing one private print server: the suite's
// SetUpTestSuite calls StartServer with its queues.
class WithPrintServer : public ::testing::Test {
protected:
    static void StartServer(const QStringList& queues) { server = new TCupsServer(queues); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    static inline TCupsServer* server = nullptr;
};
