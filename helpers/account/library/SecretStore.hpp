#pragma once

// The account's secrets behind one small interface: text keys, byte values, and the last error of
// the latest operation as text. No store ever prompts the user.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvo::library {

class SecretStore {
public:
  virtual ~SecretStore() = default;
  // Nothing for a key without a value and for a failure; `lastError` tells the two apart.
  virtual std::optional<std::string> get(const std::string& key) = 0;
  virtual bool set(const std::string& key, const std::string& value) = 0;
  // True when the value is gone afterwards, also when there was none.
  virtual bool remove(const std::string& key) = 0;
  virtual std::string lastError() const { return {}; }
};

// Process memory only; never fails.
class MemorySecretStore : public SecretStore {
public:
  std::optional<std::string> get(const std::string& key) override;
  bool set(const std::string& key, const std::string& value) override;
  bool remove(const std::string& key) override;

private:
  std::mutex mutex_;
  std::map<std::string, std::string> values_;
};

// The protected store of a system without a keychain: one file per key in a private folder, trusted
// only while the folder and the file are the user's own with no group or other bits. Writes and
// removals hold an exclusive lock on the folder (waited for at most 2 s) and first remove the items'
// temporary files that a writer killed before its rename left behind. A failure reads
// "keychain status " and the failing call's errno negated: -13 a refused folder or item, -40 an item
// that is a link, -22 a refused key, -21 a folder at the item's path, -27 an item over 1 MiB, -11 the
// folder's lock held elsewhere for the whole wait.
class FileSecretStore : public SecretStore {
public:
  explicit FileSecretStore(std::string folder);
  std::optional<std::string> get(const std::string& key) override;
  bool set(const std::string& key, const std::string& value) override;
  bool remove(const std::string& key) override;
  std::string lastError() const override;

  const std::string& folder() const { return folder_; }

private:
  // Under the mutex: the folder made and checked, the key checked, the item's path or empty.
  std::string itemPath(const std::string& key);
  void record(int negatedErrno);

  const std::string folder_;
  mutable std::mutex mutex_;
  std::string lastError_;
};

// The user's store for `service`: "<home>/Library/Keychains/<service>", the home taken from the user
// database for the real user id, never from the environment.
std::shared_ptr<SecretStore> makeKeychainSecretStore(const std::string& service);

}  // namespace orvo::library
