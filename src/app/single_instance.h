// One window per user and settings store. The first start listens on a
// local socket named after the user and the store file; a later start with
// the same store connects to it, asks the running window to come forward
// and ends. A socket left behind by a killed process answers nobody: it is
// removed and taken over.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Claim {
        Primary,   // this process listens now: it is the one window
        Raised,    // a running window answered and came forward
        NoAnswer,  // a running window took the call but did not answer
        Failed,    // neither listening nor reaching anyone (logged)
    };

    // The socket for this user and the store file at `storePath` (the file
    // need not exist yet): under XDG_RUNTIME_DIR when there is one, else in
    // a private folder of the user's (orvelvpn-UID in the temporary folder,
    // or ~/.cache/orvelvpn/run when another user holds that name). Either
    // end of a call checks that the other is the same user.
    static QString serverName(const QString& storePath);

    explicit SingleInstance(QString serverName, QObject* parent = nullptr);

    // Asks a running window to come forward, else starts listening.
    Claim claim(int answerTimeoutMs = 5000);
    const QString& name() const { return name_; }

Q_SIGNALS:
    // Another start asked for the window.
    void raiseRequested();

private:
    Claim askToRaise(int answerTimeoutMs);
    bool listen();
    void onNewConnection();

    QString name_;
    QLocalServer server_;
};
