#pragma once

#include <QString>

#include <optional>

namespace kesoru {

// Settings of this installation, read from "config.json" in the application's configuration
// folder: where the server lives and how to reach the push service. A missing file or key
// gives the default; the file is written with the defaults on first use so it can be edited.
class AppConfig {
public:
    static QString defaultServerBaseUrl();     // "http://localhost/"
    static QString defaultRealtimeKey();       // "" (realtime off until configured)
    static QString defaultRealtimeCluster();   // "eu"

    static QString filePath();

    // The server's web root, always ending with "/" (logos and product images hang off it).
    static QString serverBaseUrl();
    // serverBaseUrl() + "kesoru_api/endpoints/": every endpoint file is appended to this.
    static QString endpointsBaseUrl();
    static QString realtimeKey();
    static QString realtimeCluster();

    // Re-reads the file at the next access.
    static void reload();

    // Tests point the application at their fake server; none restores the file's value.
    static void setServerBaseUrlOverride(std::optional<QString> url);
    static void setRealtimeOverride(std::optional<QString> key, std::optional<QString> cluster);
    static void clearOverrides();
};

} // namespace kesoru
