// The template fetcher: a task template is a complete task file for one directory site,
// published on the template server. It is fetched from the primary location, else from
// the fallback one, and stored byte for byte under the new task's name. Made for one fetch.
#pragma once

#include "base/expected.h"
#include "engine/site_catalogue.h"
#include "net/http_client.h"

#include <string>
#include <string_view>

namespace tarvimo::directory {

// Whether the bytes are a task file: an enciphered container that opens whole, or plain
// INI text with a [master] section, within the stores' bounds. Error pages and garbage are
// not: the failure says why ("not a task file", the container's damage).
Expected<void> checkTaskFileBytes(std::string_view bytes);

// Makes a stored template this user's search: writes master/taskname and url/urlbegin (and
// master/taktype = 1 for a mobile-number search) through the task store, which keeps the
// container enciphered. Everything else stays as published. Throws store::StoreError or
// files::FileError.
void instantiateTemplate(const std::string& path, std::string_view taskNameGbk, std::string_view startUrl,
                         bool mobileSearch);

class Tgetmw {
public:
    static constexpr std::string_view kPrimaryPath = "/files/QovCompany/demo/";
    static constexpr std::string_view kFallbackPath = "/downloads/files/QovCompany/";

    // The locations are [TemplateServer] primary and fallback of the catalogue.
    explicit Tgetmw(const engine::SiteCatalogue& catalogue);

    // Stores the named template at targetPath (UTF-8), replacing any file there, when one
    // location delivers a task file. The keys that name files or folders are dropped
    // or confined to the home first (taskAutoSaveName, AdditionalTask, listfile and
    // NewsTemplete dropped; listAnalyfile kept only as a web address; NewsToDir becomes a
    // folder under the home's Down/); a template that names none is stored byte for byte.
    // Never throws. A failure says why on one line: each location tried with its reason
    // (the HTTP status, the network error, "not a task file", ...), or a task name too long
    // to be a file name.
    Expected<void> FetchTemplate(std::string_view templateName, const std::string& targetPath);

    // Ends a fetch in flight (from any thread).
    void cancel() { http_.cancel(); }
    void setTimeoutsMs(long ms);

private:
    std::string primary_, fallback_;
    net::HttpClient http_;
};

} // namespace tarvimo::directory
