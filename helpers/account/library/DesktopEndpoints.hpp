#pragma once

// What the library relies on of the desktop application, in one place: how it is found, its copy of
// the account helper, its settings link, and the private records and socket it publishes.

namespace orvo::library::desktop {

inline constexpr const char* kBundleIdentifier = "audio.orvo.desktop";
// Inside the application bundle: a regular file of the user or of root, writable by neither group
// nor others.
inline constexpr const char* kAccountExecutable = "Contents/Resources/native-account/orvo-account";
inline constexpr const char* kSettingsLink = "orvo://settings/account";

// Below the home folder, tried in this order; each holds the records 0600 in folders 0700.
inline constexpr const char* kApplicationSupport = "/Library/Application Support/";
inline constexpr const char* kRecordFolders[] = {"Orvo Desktop/", "Orvo Studio/"};
inline constexpr const char* kInstanceLinkRecord = "daw-control/instance-link/instance-link.json";
inline constexpr const char* kLibraryGetRecord = "library-get/library-get.json";
inline constexpr const char* kRecordFormat = "orvo-instance-link-bootstrap/v1";

// The library-get socket answers one line within this time of the connect.
inline constexpr int kLibraryGetMilliseconds = 3000;

}  // namespace orvo::library::desktop
