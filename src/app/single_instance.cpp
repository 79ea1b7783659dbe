#include "app/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>

#include "app/log.h"

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr char kRaise[] = "raise\n";
constexpr char kDone[] = "ok\n";
constexpr int kConnectTimeoutMs = 1000;

// The same file reached by another path (a symbolic link, "..") gives the
// same name; a file not created yet is named by its folder's real path.
QString canonicalStorePath(const QString& path) {
    const QFileInfo info(path);
    if (info.exists()) return info.canonicalFilePath();
    const QString folder = QDir(info.absolutePath()).canonicalPath();
    if (!folder.isEmpty()) return folder + QLatin1Char('/') + info.fileName();
    return info.absoluteFilePath();
}

QString userId() {
#ifdef Q_OS_UNIX
    return QString::number(::getuid());
#else
    return qEnvironmentVariable("USERNAME");
#endif
}

#ifdef Q_OS_UNIX
// A folder that is this user's alone: a real folder (no link), owned by the
// user, closed to everyone else.
bool isPrivateFolder(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// Without a runtime folder: one of ours in the temporary folder, else in
// the home folder. A name in a shared folder can be taken first by another
// user, so a folder found there is used only when it is private and ours.
QString privateFolder() {
    const QString candidates[] = {
        QDir::temp().filePath(QStringLiteral("orvelvpn-") + userId()),
        QDir::home().filePath(QStringLiteral(".cache/orvelvpn/run")),
    };
    for (const QString& folder : candidates) {
        QDir().mkpath(QFileInfo(folder).path());
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
        if (isPrivateFolder(folder)) return folder;
        qCWarning(lcApp).noquote()
            << "single instance:" << folder << "is not a private folder of this user; not used";
    }
    return {};
}

// The user id at the other end of a local socket; -1 when unknown.
long long peerUid(qintptr descriptor) {
#ifdef SO_PEERCRED
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) ==
        0)
        return credentials.uid;
#else
    (void)descriptor;
#endif
    return -1;
}

bool peerIsThisUser(qintptr descriptor) {
    return peerUid(descriptor) == static_cast<long long>(::getuid());
}
#endif

}  // namespace

QString SingleInstance::serverName(const QString& storePath) {
    const QByteArray key = (userId() + QLatin1Char('\n') + canonicalStorePath(storePath)).toUtf8();
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24));
    const QString file = QStringLiteral("orvelvpn-") + hash;
#ifdef Q_OS_UNIX
    // The runtime folder is the user's own (mode 0700); without one, a
    // private folder of ours.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return QDir(runtime).filePath(file + QStringLiteral(".sock"));
    const QString folder = privateFolder();
    if (!folder.isEmpty()) return QDir(folder).filePath(file + QStringLiteral(".sock"));
    // Nowhere private: the shared temporary folder, where the socket's own
    // mode and the peer check keep other users out.
    return file + QLatin1Char('-') + userId();
#else
    return file;
#endif
}

SingleInstance::SingleInstance(QString serverName, QObject* parent)
    : QObject(parent), name_(std::move(serverName)) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
}

SingleInstance::Claim SingleInstance::claim(int answerTimeoutMs) {
    const Claim asked = askToRaise(answerTimeoutMs);
    if (asked != Claim::Failed) return asked;
#ifdef Q_OS_UNIX
    // Nobody answers there: a socket file left behind is a killed window's.
    // (Listening would replace it anyway: with access options, Qt binds in
    // a fresh folder and renames the socket into place.)
    const QString file = QDir::isAbsolutePath(name_) ? name_ : QDir::temp().filePath(name_);
    if (QFileInfo::exists(file)) {
        qCInfo(lcApp).noquote() << "single instance: removing the stale socket" << file;
        QLocalServer::removeServer(name_);
    }
#endif
    if (listen()) return Claim::Primary;
    if (server_.serverError() == QAbstractSocket::AddressInUseError) {
        // Someone started in the meantime, or the name is a stale one this
        // system does not let us see as a file.
        const Claim again = askToRaise(answerTimeoutMs);
        if (again != Claim::Failed) return again;
        QLocalServer::removeServer(name_);
        if (listen()) return Claim::Primary;
    }
    qCWarning(lcApp).noquote() << "single instance: cannot listen on" << name_ << ":"
                               << server_.errorString();
    return Claim::Failed;
}

SingleInstance::Claim SingleInstance::askToRaise(int answerTimeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(kConnectTimeoutMs)) return Claim::Failed;
#ifdef Q_OS_UNIX
    if (!peerIsThisUser(socket.socketDescriptor())) {
        qCWarning(lcApp).noquote()
            << "single instance: the socket" << name_ << "is another user's; not used";
        return Claim::Failed;
    }
#endif
    socket.write(kRaise);
    socket.waitForBytesWritten(kConnectTimeoutMs);
    QByteArray answer;
    QElapsedTimer waited;
    waited.start();
    while (!answer.contains('\n') && waited.elapsed() < answerTimeoutMs) {
        if (socket.bytesAvailable() == 0 &&
            !socket.waitForReadyRead(static_cast<int>(answerTimeoutMs - waited.elapsed())))
            break;
        answer += socket.readAll();
    }
    if (answer == kDone) return Claim::Raised;
    qCWarning(lcApp).noquote() << "single instance: the running window did not answer on" << name_;
    return Claim::NoAnswer;
}

bool SingleInstance::listen() {
    if (!server_.listen(name_)) return false;
    qCInfo(lcApp).noquote() << "single instance: listening on" << server_.fullServerName();
    return true;
}

void SingleInstance::onNewConnection() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
#ifdef Q_OS_UNIX
        // Only this user's own starts may raise the window.
        if (!peerIsThisUser(socket->socketDescriptor())) {
            qCWarning(lcApp) << "single instance: a call from another user refused";
            socket->abort();
            socket->deleteLater();
            continue;
        }
#endif
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                // Nothing a caller of ours sends is this long.
                if (socket->bytesAvailable() > 64) socket->abort();
                return;
            }
            const QByteArray line = socket->readLine();
            if (line != kRaise) {
                socket->abort();
                return;
            }
            qCInfo(lcApp) << "single instance: another start asked to raise the window";
            Q_EMIT raiseRequested();
            socket->write(kDone);
            socket->flush();
            socket->disconnectFromServer();
        });
    }
}
