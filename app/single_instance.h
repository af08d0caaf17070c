#pragma once

// One running program per user: the first instance listens on a local
// socket in the user's private runtime folder; a later one hands it its
// command line and ends. Only peers of the same user are heard.

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLocalServer;

class SingleInstance {
 public:
  explicit SingleInstance(std::string name = "QuavertoneMSClass");
  ~SingleInstance();

  // The socket's path: $XDG_RUNTIME_DIR, else a private folder of ours in
  // the temporary folder (made 0700, refused when another user owns it).
  std::string SocketPath() const;
  // True when a running instance took `args` (it answers once it has them).
  bool HandOff(const std::vector<std::string>& args, int timeoutMs = 5000) const;
  // Starts listening; `onArgs` runs on the user-interface thread and says
  // whether it took the command line (the sender starts itself when not).
  bool Listen(std::function<bool(std::vector<std::string>)> onArgs);

 private:
  std::string m_name;
  std::unique_ptr<QLocalServer> m_server;
  std::function<bool(std::vector<std::string>)> m_onArgs;
};
