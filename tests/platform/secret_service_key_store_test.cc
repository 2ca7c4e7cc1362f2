// The key store on the desktop's Secret Service. Names that cannot name an item and an
// unreachable bus are checked everywhere; the real service runs where gnome-keyring and a D-Bus
// daemon are installed (a private bus and keyring in a temporary folder, test named Slow), and is
// skipped cleanly elsewhere. Every lookup runs in a forked child so that GLib's per-process bus
// connection never leaks from one case into another, and under an alarm so that a prompt would
// fail the test instead of hanging it.

#include "platform/linux/secret_service_key_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/subprocess.h"

#if __has_include(<libsecret/secret.h>)
#include <libsecret/secret.h>
#define ZORVAT_TEST_HAS_LIBSECRET 1
#endif

namespace zorvat {
namespace {

constexpr unsigned kChildAlarmSeconds = 60;

// Runs the body in a forked child and answers its exit status (128 + signal when killed).
int inChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(kChildAlarmSeconds);
    ::_exit(body());
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int failureCode(const KeyStoreResult& result) {
  if (result) return 0;
  return result.error() == KeyStoreFailure::unavailable ? 1 : 2;
}

TEST(SecretServiceKeyStoreTest, NamesThatCannotNameAnItemAreInvalid) {
  const SecretServiceKeyStore store;
  EXPECT_EQ(store.lookup("", "account", 32).error(), KeyStoreFailure::invalid);
  EXPECT_EQ(store.lookup("service", "", 32).error(), KeyStoreFailure::invalid);
  EXPECT_EQ(store.lookup("service", "\xff", 32).error(), KeyStoreFailure::invalid);
  EXPECT_EQ(store.lookup(std::string_view("ser\0vice", 8), "account", 32).error(), KeyStoreFailure::invalid);
}

TEST(SecretServiceKeyStoreTest, NoSessionBusIsUnavailable) {
  const int status = inChild([] {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent-zorvat-bus/socket", 1);
    ::unsetenv("DISPLAY");
    return failureCode(SecretServiceKeyStore().lookup("service", "account:1:0", 32));
  });
  EXPECT_EQ(status, 1);
}

// Without a session-bus address the lookup answers at once and starts nothing: GLib would
// otherwise look for a bus daemon to launch (dbus-launch on the PATH), one that outlives the helper.
TEST(SecretServiceKeyStoreTest, NoBusAddressStartsNoProcess) {
  std::string pattern =
      std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") + "/zorvat-no-bus-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::string folder = pattern;
  const std::string marker = folder + "/launched";
  const std::string launcher = folder + "/dbus-launch";
  {
    std::ofstream script(launcher);
    script << "#!/bin/sh\ntouch '" << marker << "'\nexit 1\n";
  }
  ::chmod(launcher.c_str(), 0700);
  std::filesystem::create_directories(folder + "/run");
  ::chmod((folder + "/run").c_str(), 0700);

  const int status = inChild([&] {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // GLib launches a bus only for a desktop session with a display.
    ::setenv("DISPLAY", ":97", 1);
    ::setenv("XDG_RUNTIME_DIR", (folder + "/run").c_str(), 1);
    ::setenv("PATH", (folder + ":/usr/bin:/bin").c_str(), 1);
    return failureCode(SecretServiceKeyStore().lookup("service", "account:1:0", 32));
  });
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(std::filesystem::exists(marker)) << "a bus launcher was started";
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

#ifdef ZORVAT_TEST_HAS_LIBSECRET

constexpr char kService[] = "test.zorvat.receipt-signer";

// A private session bus and an unlocked login keyring in a temporary folder. Killing the bus at
// the end also ends the keyring daemon, which leaves with its bus.
class PrivateSecretService {
 public:
  PrivateSecretService() {
    std::string pattern =
        std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") + "/zorvat-keyring-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    folder_ = pattern;
    std::filesystem::create_directories(folder_ + "/run");
    std::filesystem::create_directories(folder_ + "/home");
    ::chmod((folder_ + "/run").c_str(), 0700);
    environment_ = {{"XDG_RUNTIME_DIR", folder_ + "/run"},
                    {"HOME", folder_ + "/home"},
                    {"XDG_DATA_HOME", folder_ + "/home/data"},
                    {"XDG_CONFIG_HOME", folder_ + "/home/config"}};
    testsupport::Subprocess::Options bus;
    bus.arguments = {"--session", "--nofork", "--print-address=1"};
    bus.environment = environment_;
    bus_ = std::make_unique<testsupport::Subprocess>("/usr/bin/dbus-daemon", bus);
    const auto address = bus_->readLine();
    if (!address) throw std::runtime_error("dbus-daemon gave no address");
    environment_["DBUS_SESSION_BUS_ADDRESS"] = *address;
    testsupport::Subprocess::Options keyring;
    keyring.arguments = {"--unlock", "--components=secrets", "--foreground"};
    keyring.environment = environment_;
    keyring_ = std::make_unique<testsupport::Subprocess>("/usr/bin/gnome-keyring-daemon", keyring);
    keyring_->write("test-password");
    keyring_->closeStdin();
  }
  ~PrivateSecretService() {
    keyring_.reset();
    bus_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // The keyring daemon, for a test that stops it.
  pid_t keyringPid() const { return keyring_->pid(); }

  // For the child: the private bus and folders become its own.
  void enter() const {
    for (const auto& [name, value] : environment_) ::setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::string folder_;
  std::map<std::string, std::string> environment_;
  std::unique_ptr<testsupport::Subprocess> bus_;
  std::unique_ptr<testsupport::Subprocess> keyring_;
};

// Waits, on a GLib main loop bounded by a time-out, until the keyring owns its bus name.
bool awaitSecretService() {
  struct Wait {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    bool appeared = false;
  } wait;
  const guint watch = g_bus_watch_name(
      G_BUS_TYPE_SESSION, "org.freedesktop.secrets", G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        auto* w = static_cast<Wait*>(data);
        w->appeared = true;
        g_main_loop_quit(w->loop);
      },
      nullptr, &wait, nullptr);
  const guint timeout = g_timeout_add_seconds(
      20,
      [](gpointer data) {
        g_main_loop_quit(static_cast<Wait*>(data)->loop);
        return G_SOURCE_REMOVE;
      },
      &wait);
  g_main_loop_run(wait.loop);
  g_bus_unwatch_name(watch);
  if (!wait.appeared) g_source_remove(timeout);
  g_main_loop_unref(wait.loop);
  return wait.appeared;
}

bool storeItem(SecretService* service, const std::string& account, const std::vector<std::uint8_t>& data) {
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(kService));
  g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  SecretValue* value =
      secret_value_new(reinterpret_cast<const gchar*>(data.data()), static_cast<gssize>(data.size()), "text/plain");
  GError* error = nullptr;
  const gboolean stored =
      secret_service_store_sync(service, nullptr, attributes, nullptr, "test key", value, nullptr, &error);
  if (error != nullptr) g_error_free(error);
  secret_value_unref(value);
  g_hash_table_unref(attributes);
  return stored;
}

bool lockDefaultCollection(SecretService* service) {
  GError* error = nullptr;
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  if (collection == nullptr) {
    if (error != nullptr) g_error_free(error);
    return false;
  }
  GList* objects = g_list_append(nullptr, collection);
  const gint locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
  if (error != nullptr) g_error_free(error);
  g_list_free(objects);
  g_object_unref(collection);
  return locked > 0;
}

TEST(SecretServiceKeyStoreSlowTest, ReadsKeysFromARealSecretServiceWithoutUnlocking) {
  if (::access("/usr/bin/dbus-daemon", X_OK) != 0 || ::access("/usr/bin/gnome-keyring-daemon", X_OK) != 0) {
    GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon is not installed";
  }
  const PrivateSecretService secrets;
  std::vector<std::uint8_t> key;
  for (std::uint8_t i = 0; i < 32; ++i) key.push_back(static_cast<std::uint8_t>(0xA0 + i));

  const int status = inChild([&]() -> int {
    secrets.enter();
    if (!awaitSecretService()) return 10;
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (service == nullptr) return 11;
    if (!storeItem(service, "cred:1:0", key)) return 12;
    if (!storeItem(service, "short:1:0", std::vector<std::uint8_t>(31, 1))) return 13;

    const SecretServiceKeyStore store;
    const auto found = store.lookup(kService, "cred:1:0", 32);
    if (!found || !std::equal(found->bytes().begin(), found->bytes().end(), key.begin(), key.end())) return 20;
    if (failureCode(store.lookup(kService, "short:1:0", 32)) != 1) return 21;
    if (failureCode(store.lookup(kService, "missing:1:0", 32)) != 1) return 22;
    if (failureCode(store.lookup("test.zorvat.other", "cred:1:0", 32)) != 1) return 23;

    // Locked: the item is neither unlocked nor read, and nothing waits for a prompt.
    if (!lockDefaultCollection(service)) return 30;
    if (failureCode(store.lookup(kService, "cred:1:0", 32)) != 1) return 31;
    g_object_unref(service);
    return 0;
  });
  EXPECT_EQ(status, 0);
}

// A key store whose daemon has stopped answering (its bus still there) is given up on within the
// lookup's bound, instead of holding the session for the bus's own time-outs.
TEST(SecretServiceKeyStoreSlowTest, AStalledStoreIsGivenUpOnWithinTheBound) {
  if (::access("/usr/bin/dbus-daemon", X_OK) != 0 || ::access("/usr/bin/gnome-keyring-daemon", X_OK) != 0) {
    GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon is not installed";
  }
  const PrivateSecretService secrets;
  const int stored = inChild([&]() -> int {
    secrets.enter();
    if (!awaitSecretService()) return 10;
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (service == nullptr) return 11;
    return storeItem(service, "cred:1:0", std::vector<std::uint8_t>(32, 7)) ? 0 : 12;
  });
  ASSERT_EQ(stored, 0);

  ASSERT_EQ(::kill(secrets.keyringPid(), SIGSTOP), 0);
  constexpr std::chrono::milliseconds kBound{300};
  const int status = inChild([&]() -> int {
    secrets.enter();
    const auto started = std::chrono::steady_clock::now();
    const auto found = SecretServiceKeyStore(kBound).lookup(kService, "cred:1:0", 32);
    const auto took = std::chrono::steady_clock::now() - started;
    if (found || found.error() != KeyStoreFailure::unavailable) return 20;
    // Far below the bus's own time-out of 25 seconds a call, with room for a loaded machine.
    return took < std::chrono::seconds(10) ? 0 : 21;
  });
  ::kill(secrets.keyringPid(), SIGCONT);
  EXPECT_EQ(status, 0);
}

#else

TEST(SecretServiceKeyStoreSlowTest, ReadsKeysFromARealSecretServiceWithoutUnlocking) {
  GTEST_SKIP() << "built without libsecret";
}

#endif

}  // namespace
}  // namespace zorvat
