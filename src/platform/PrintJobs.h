// The print jobs of this run on the print server: each is created held and
// released once its whole document is in, so that the release is the one
// moment a card is printed. What a release without an answer did is asked
// of the server, never guessed; cancels that could not reach the server are
// delivered later; and a journal of the run's jobs lets the next run cancel
// the held jobs of a run that ended abruptly.
#pragma once

#include "FileName.h"
#include "Printers.h"

#include <QByteArray>
#include <QString>
#include <map>
#include <vector>

// How long asking the server about a job whose release got no answer may
// wait, on a connection of its own: it runs after the print's own wait was
// used up, possibly on the way out of the program.
constexpr int kSettleWaitMs = 1000;
// How long a cancel right after a failed step may wait, the same way.
constexpr int kCancelWaitMs = 500;

// The key of a card for its jobs: the full path of the name and the identity
// of the file that the last load of that name read (a file written anew
// under the name is another card). Empty when no load of that name is known.
QString JobKeyOf(const TFileName& name);

// The journal of this run's job uuids, in
// <data folder>/<application name>/held-jobs/<run>.jobs: a uuid is noted
// ("+uuid", on disk before its job is created) and crossed out ("-uuid")
// once its job is released or settled. The file is created with the run's
// first job and locked (flock) while the run lives, which tells the journal
// of a live run from that of a run that ended.
class TJobJournal {
public:
    TJobJournal() = default;
    ~TJobJournal(); // a journal with nothing left open is removed
    TJobJournal(const TJobJournal&) = delete;
    TJobJournal& operator=(const TJobJournal&) = delete;

    // False when the journal cannot be written: the print goes on, and only
    // the clean-up after an abrupt end is lost for that job.
    bool Note(const QByteArray& uuid);
    void CrossOut(const QByteArray& uuid);
    // The journal's file; empty before the first job.
    const QString& Path() const { return path_; }

private:
    void Append(const QByteArray& line, bool durable);
    int fd_ = -1;
    QString path_;
    int open_ = 0; // uuids noted and not crossed out
};

// The folder of the journals; it follows HOME and XDG_DATA_HOME at each use.
QString HeldJobsFolder();

class TJobLedger {
public:
    static TJobLedger& OfThisRun();

    // Before a print of the card `card` (JobKeyOf; empty for none) over the
    // print's connection: once per run, the held jobs of ended runs are
    // cancelled; cancels that could not reach the server are delivered; and
    // a job of that card whose release is in doubt is settled. True when
    // that job turned out released: the card is printed and nothing is sent
    // again. Raises EPrintError when that job cannot be settled now, the
    // print's wait given up as the wait raises.
    bool Prepare(TCupsConnection& connection, const QString& card);

    // Creates a held job titled `title` on the destination `printerUri` with
    // its uuid noted first, sends `pdf` as its one document and releases it.
    // Returns the job id once the server carried out the release, also when
    // its answer was lost and the server, asked about the job, says so.
    // Raises EPrintError (or what the given-up wait raises) otherwise, the
    // job cancelled now, or later when the server cannot be reached, or kept
    // in doubt under `card` when its release cannot be settled now.
    int Submit(TCupsConnection& connection, const QByteArray& printerUri, const QString& title, const QString& media,
               const QByteArray& pdf, const QString& card);

    // Cancels the held jobs named by the journals of runs that ended (their
    // file is not locked): never a job of another client, of a live run, or
    // one crossed out. A journal is removed once all its jobs are settled.
    // True when the server answered for all of them. Raises only what the
    // connection's given-up wait raises.
    bool CancelHeldJobsOfEndedRuns(TCupsConnection& connection);

    // Tests only: cancels waiting for the server, and jobs kept in doubt.
    int PendingCancelsForTesting() const { return static_cast<int>(toCancel_.size()); }
    int JobsInDoubtForTesting() const { return static_cast<int>(inDoubt_.size()); }

private:
    struct TJob {
        QByteArray uuid; // "urn:uuid:..."
        int id = 0;      // 0 when the creation got no answer
    };
    enum class TFate { Released, NotReleased, Unknown };

    TFate Settle(TCupsConnection& connection, const TJob& job, QString* failure);
    void CancelSoon(const TJob& job);
    bool DeliverCancels(TCupsConnection& connection);
    void Settled(const TJob& job) { journal_.CrossOut(job.uuid); }

    TJobJournal journal_;
    std::vector<QByteArray> toCancel_;   // uuids of jobs to cancel while held
    std::map<QString, TJob> inDoubt_;    // by card key
    bool endedRunsSettled_ = false;
};

// At start-up, once the server answers: the held jobs of runs that ended
// abruptly are cancelled (see TJobLedger). Prints do it themselves before
// the run's first job when it has not been done.
bool CancelHeldJobsOfEndedRuns(TCupsConnection& connection);
