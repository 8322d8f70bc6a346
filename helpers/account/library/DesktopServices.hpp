#pragma once

// The library's touches of the desktop, honest about what this platform offers: the browser opens
// through xdg-open, the desktop's own lookup of the user's default handler; a headless helper has no
// pasteboard or save panel, so those services refuse and claim nothing done.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace orvo::library {

class BrowserOpener {
public:
  virtual ~BrowserOpener() = default;
  virtual bool open(const std::string& url) = 0;
};

class ClipboardWriter {
public:
  virtual ~ClipboardWriter() = default;
  virtual bool write(const std::string& text) = 0;
};

class SystemBrowserOpener : public BrowserOpener {
public:
  bool open(const std::string& url) override;
};

std::shared_ptr<BrowserOpener> makeSystemBrowserOpener();
std::shared_ptr<ClipboardWriter> makeSystemClipboardWriter();

enum class SaveResult { saved = 0, cancelled = 1, failed = 2 };

// Serialises every clipboard write of the process.
std::mutex& clipboardMutex();

// The private library root "<home>/Library/Application Support/Orvo/Library", made and checked by
// fs::makePrivateRoot; empty when it is not private (an empty home gives a relative path, refused).
std::string defaultLibraryRoot();
std::string defaultLibraryRoot(const std::string& home);

}  // namespace orvo::library

namespace orvo::share::system {

inline constexpr const char* kDefaultOpener = "/usr/bin/xdg-open";

bool hasClipboard();
// The opener is an executable file.
bool hasBrowser(const std::string& opener = kDefaultOpener);
bool hasSavePanel();
bool copyText(const std::string& text);
// An https link without blanks, quotes or angle brackets, handed as the only argument to the opener
// (no shell); true when the opener exited 0 within `wait`, else it is killed and reaped.
bool openHttpsUrl(const std::string& url, const std::string& opener = kDefaultOpener,
                  std::chrono::milliseconds wait = std::chrono::seconds(10));
orvo::library::SaveResult saveTextFile(const std::string& suggestedName, const std::string& contents,
                                       std::string& error);

}  // namespace orvo::share::system
