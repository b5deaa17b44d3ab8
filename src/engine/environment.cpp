/*
 * Builds the environment of a home folder and answers its time, row pause and path questions; the
 * time and the pause come from a function set on the environment when there is one, else from the
 * wall clock and a random pause.
 */
#include "engine/environment.h"

#include "base/clock.h"
#include "base/home.h"
#include "base/messages.h"

#include <exception>
#include <random>

namespace tarvimo::engine {

Environment Environment::forHome(const std::string& home)
{
    Environment env;
    env.home = home;
    env.settingsPath = home::settingsPath(home);
    try {
        env.catalogue = SiteCatalogue::load(SiteCatalogue::pathIn(home));
    } catch (const std::exception& e) {
        // A catalogue that cannot be loaded is logged and replaced by the shipped one, so forHome
        // never throws for it.
        logLine(std::string("站点目录无法读取, 使用内置目录: ") + e.what());
        env.catalogue = SiteCatalogue::shipped();
    }
    return env;
}

std::string Environment::now() const { return clock ? clock() : clock::localTimeText(); }

int Environment::rowPauseMs() const
{
    if (rowPause)
        return rowPause();
    // One generator per thread, seeded once, because workers call this concurrently; 500 plus
    // rng() % 1000 gives 500 to 1 499 ms.
    thread_local std::mt19937 rng{std::random_device{}()};
    return 500 + static_cast<int>(rng() % 1000);
}

std::string Environment::nativePath(std::string_view value) const { return home::toNativePath(value, home); }

void Environment::fixClock(std::string text)
{
    if (text.empty())
        clock = nullptr;
    else
        clock = [t = std::move(text)] { return t; };
}

} // namespace tarvimo::engine
