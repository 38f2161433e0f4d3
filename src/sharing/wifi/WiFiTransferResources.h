#pragma once

#include <filesystem>
#include <string>

// Where the pages of the Wi-Fi assistant (the resource folder "WiFiTransfer") are found at run
// time, first match wins:
//   1. $FRAMEDESK_RESOURCES_DIR/WiFiTransfer (an override for packagers and tests);
//   2. <folder of the program>/../share/framedesk/resources/WiFiTransfer (installed);
//   3. <folder of the program>/resources/WiFiTransfer (a copy next to the binary);
//   4. the source tree's resources/WiFiTransfer, whose path is compiled in.
// The answer is canonical (links resolved), so static paths can be checked against it.
class WiFiTransferResources {
  public:
    WiFiTransferResources() = delete;

    static constexpr const char* FOLDER_NAME = "WiFiTransfer";
    static constexpr const char* ENVIRONMENT_VARIABLE = "FRAMEDESK_RESOURCES_DIR";

    // Empty when no candidate exists.
    static std::filesystem::path folder() { return resourceFolder(FOLDER_NAME); }
    // Another resource folder of the app (such as "Info"), looked up the same way.
    static std::filesystem::path resourceFolder(const std::string& name);
    static std::filesystem::path shellPage() { return folder() / "shell.html"; }
    static std::filesystem::path indexPage() { return folder() / "index.html"; }
};
