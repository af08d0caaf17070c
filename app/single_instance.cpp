/*
 * Lets a second start of the program pass its command line to the one already running, over a
 * local socket in a folder that only the user can enter. HandOff comes first and Listen only after
 * it has failed, because Listen removes whatever socket lies at the path. A message is a 32-bit
 * body size followed by the body, which holds a count and length-prefixed arguments; the reply is
 * one character, "1" for taken. Both ends check the user of the other before exchanging anything.
 */
#include "app/single_instance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDataStream>
#include <QLocalServer>
#include <QLocalSocket>

#include <cstdlib>
#include <filesystem>

namespace {

// The peer of a connected local socket runs as this user.
bool SameUser(qintptr fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // The kernel supplies these credentials, not the peer. A failed query counts as a different
  // user.
  return getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

std::string PrivateRuntimeFolder() {
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && *run == '/') {
    struct stat st {};
    // The mask 077 covers the group and other bits: mode 0700 passes, while 0750 leaves 050 and
    // falls through to the temporary folder.
    if (stat(run, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0) return run;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string dir =
      std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/quavertone-run-" + std::to_string(getuid());
  // The result is ignored because the folder usually exists from an earlier run; the check below
  // decides. It uses lstat so that a symbolic link is seen as a link and refused.
  mkdir(dir.c_str(), 0700);
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0)
    return {};
  return dir;
}

// The running instance has a working folder of its own: a file named
// relative to ours is named in full. Options ("-p", "/p") pass as they are;
// a quoted name keeps its quotes.
std::string InFull(const std::string& arg) {
  const bool quoted = arg.size() >= 2 && arg.front() == '"' && arg.back() == '"';
  const std::string name = quoted ? arg.substr(1, arg.size() - 2) : arg;
  if (name.empty() || name.front() == '-' || name.front() == '/') return arg;
  std::error_code ec;
  // Resolved against the current folder of this process, so it must happen in the sender, before
  // the arguments are encoded.
  const std::filesystem::path full = std::filesystem::absolute(name, ec);
  if (ec) return arg;
  return quoted ? '"' + full.string() + '"' : full.string();
}

QByteArray Encode(const std::vector<std::string>& args) {
  QByteArray out;
  QDataStream s(&out, QIODevice::WriteOnly);
  s << static_cast<quint32>(args.size());
  for (const std::string& a : args) s << QByteArray::fromStdString(a);
  return out;
}

}  // namespace

SingleInstance::SingleInstance(std::string name) : m_name(std::move(name)) {}

SingleInstance::~SingleInstance() {
  if (m_server) m_server->close();
}

std::string SingleInstance::SocketPath() const {
  const std::string dir = PrivateRuntimeFolder();
  return dir.empty() ? std::string() : dir + "/" + m_name;
}

// False tells the caller to go on as an instance of its own. The timeout applies to each wait
// separately, so the call can block for longer than timeoutMs in total.
bool SingleInstance::HandOff(const std::vector<std::string>& args, int timeoutMs) const {
  const std::string path = SocketPath();
  if (path.empty()) return false;
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(path));
  if (!socket.waitForConnected(timeoutMs) || !SameUser(socket.socketDescriptor())) return false;
  std::vector<std::string> named;
  named.reserve(args.size());
  for (const std::string& arg : args) named.push_back(InFull(arg));
  const QByteArray body = Encode(named);
  QByteArray frame;
  // For the single argument "/p" the body is 4 + 4 + 2 = 10 bytes, so the frame starts with 00 00
  // 00 0A and 14 bytes are sent.
  QDataStream(&frame, QIODevice::WriteOnly) << static_cast<quint32>(body.size());
  socket.write(frame + body);
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  // The running instance answers once it has the command line.
  while (socket.bytesAvailable() < 1)
    if (!socket.waitForReadyRead(timeoutMs)) return false;
  return socket.read(1) == "1";
}

bool SingleInstance::Listen(std::function<bool(std::vector<std::string>)> onArgs) {
  const std::string path = SocketPath();
  if (path.empty()) return false;
  m_onArgs = std::move(onArgs);
  m_server = std::make_unique<QLocalServer>();
  // Has to precede listen, which applies the access rights as it creates the socket.
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  // A socket left by a crashed run answers nobody: HandOff failed on it.
  QLocalServer::removeServer(QString::fromStdString(path));
  if (!m_server->listen(QString::fromStdString(path))) return false;
  // The handlers capture this object, so it must stay at its address while the server lives, and
  // they need a running Qt event loop.
  QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(), [this] {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
      if (!SameUser(socket->socketDescriptor())) {
        socket->abort();
        socket->deleteLater();
        continue;
      }
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        // A message can arrive in pieces. Peeking leaves the bytes in place until the frame is
        // complete: with 9 of 14 bytes there, the handler returns and the next readyRead looks
        // again.
        const QByteArray all = socket->peek(socket->bytesAvailable());
        if (all.size() < 4) return;
        quint32 size = 0;
        QDataStream(all) >> size;
        // Bodies above 1048576 bytes are dropped before any more is buffered for them.
        if (size > (1u << 20)) {
          socket->abort();
          return;
        }
        if (static_cast<quint64>(all.size()) < 4ull + size) return;
        socket->read(4 + size);
        QDataStream s(all.mid(4, static_cast<qsizetype>(size)));
        quint32 count = 0;
        s >> count;
        std::vector<std::string> args;
        // The count comes from the peer, so the loop also ends at 256 arguments or when the body
        // runs out.
        for (quint32 i = 0; i < count && i < 256 && s.status() == QDataStream::Ok; ++i) {
          QByteArray a;
          s >> a;
          args.push_back(a.toStdString());
        }
        // The callback runs before the reply is sent. If it takes longer than the sender's
        // timeout, HandOff returns false there although the arguments were taken.
        const bool taken = m_onArgs && m_onArgs(std::move(args));
        socket->write(taken ? "1" : "0");
        socket->flush();
      });
    }
  });
  return true;
}
