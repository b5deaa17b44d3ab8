/*
 * Backs the options dialog. fill reads every control from the settings file, save checks and then
 * writes them all back, and ok, apply and cancel build on save and the closed flag. The form keeps
 * no file open: fill and writeAll each open the settings anew, so the file is the only state they
 * share. testConnection uses the form's current, possibly unsaved, proxy and time-out fields.
 * Texts are turned from GBK to UTF-8 when filled and back when written.
 */
#include "app/options_model.h"

#include "base/files.h"
#include "base/messages.h"
#include "base/text.h"
#include "net/http_client.h"
#include "store/settings.h"

#include <algorithm>
#include <climits>
#include <exception>

namespace tarvimo::app {
namespace {

namespace keys = store::settings::keys;
using store::KeyDef;


// A spin box shows the stored value clamped into its range.
int spinValue(store::IniStore& ini, const KeyDef& k)
{
    // Example: a stored 2 for a key whose range is 5..180 shows as 5.
    return store::settings::clampToRange(k, store::readInt(ini, k));
}

} // namespace

ToptionsForm::ToptionsForm(std::string settingsPath, UserMessages& messages)
    : path_(std::move(settingsPath)), messages_(messages)
{
    fill();
}

void ToptionsForm::fill()
{
    store::TIniFile ini = store::settings::open(path_);

    // These two come from the keys' defaults, not the file, so a save writes the default back
    // whatever the file held.
    general.maxTaskCount = keys::maxTaskCountDialog.defInt();
    general.passProtect = store::readBool(ini, keys::passProtect);
    // The password boxes are emptied on every fill, so a refill drops anything typed there.
    general.password.clear();
    general.passwordAgain.clear();
    general.hinthindPause = spinValue(ini, keys::hinthindPause);
    general.getEmail = store::readBool(ini, keys::getEmail);
    general.emailFromName = store::readBool(ini, keys::emailFromName);
    general.autoAll = store::readBool(ini, keys::autoall);

    proxy.useProxy = store::readBool(ini, keys::useProxy);
    // With the box clear the four texts are not read and keep what the form already holds;
    // writeAll stores them as they are.
    if (proxy.useProxy) {
        proxy.server = text::gbkToUtf8(store::readString(ini, keys::proxyServer));
        proxy.port = text::gbkToUtf8(store::readString(ini, keys::proxyPortText));
        proxy.user = text::gbkToUtf8(store::readString(ini, keys::proxyUser));
        proxy.password = text::gbkToUtf8(store::readString(ini, keys::proxyPassword));
    }

    fetching.searchDep = keys::searchDep.defInt();
    fetching.timeout = spinValue(ini, keys::timeoutDialog);
    fetching.threadCount = spinValue(ini, keys::threadCountDialog);
    fetching.tryCount = spinValue(ini, keys::tryCountDialog);

    sound.useMusic = store::readBool(ini, keys::useMusic);
    // A list selection outside the items selects nothing.
    const int index = store::readInt(ini, keys::musicIndex);
    // A stored value above max or below min becomes -1.
    sound.musicIndex = (index >= keys::musicIndex.min && index <= keys::musicIndex.max) ? index : -1;
    sound.musicFile = text::gbkToUtf8(store::readString(ini, keys::musicFile));

    other.minHide = store::readBool(ini, keys::minHide);
    other.bringToTop = store::readBool(ini, keys::bringtotop);
    other.quitSaveLog = store::readBool(ini, keys::quitSaveLog);
    // ReadString is used with a default derived from path_, so an unset log file falls back to a
    // file tied to the settings' location.
    other.logFile = text::gbkToUtf8(
        ini.ReadString(keys::logFile.section, keys::logFile.key, store::settings::defaultLogFile(path_)));
    other.mailDepth = text::gbkToUtf8(store::readString(ini, keys::XbMailDepth));
    other.mailOne = store::readBool(ini, keys::XBMailOne);

    // Every fill goes back to the first page.
    currentPage = 0;
}

bool ToptionsForm::checkInput()
{
    // The proxy boxes are checked only while the proxy is on.
    if (proxy.useProxy) {
        if (text::trimView(proxy.server).empty() || text::trimView(proxy.port).empty()) {
            messages_.warning("代理设置不完整");
            return false;
        }
        int port = 0;
        if (!text::parseInt32(proxy.port, port, true)) {
            messages_.warning("端口请输入数字");
            return false;
        }
    }
    // The mail depth is checked whatever the proxy state, though its page is hidden. First it must
    // parse, then it must fall within XbMailDepth's min..max, so "4" parses but is refused by the
    // range check.
    int depth = 0;
    if (!text::parseInt32(other.mailDepth, depth, true)) {
        messages_.warning("修补Email的搜索线程应该为1-3之间的数字");
        return false;
    }
    if (depth < keys::XbMailDepth.min || depth > keys::XbMailDepth.max) {
        messages_.warning("修补Email的搜索线程在1和3之间");
        return false;
    }
    return true;
}

void ToptionsForm::writeAll()
{
    // Each write reaches the file at once (whole file replaced atomically).
    store::TIniFile ini = store::settings::open(path_);
    // If a write throws partway, the keys before it are already in the file and the later ones
    // keep their old values.
    store::writeInt(ini, keys::maxTaskCountDialog, general.maxTaskCount);
    store::writeInt(ini, keys::searchDep, fetching.searchDep);
    store::writeInt(ini, keys::timeoutDialog, fetching.timeout);
    store::writeInt(ini, keys::threadCountDialog, fetching.threadCount);
    store::writeInt(ini, keys::tryCountDialog, fetching.tryCount);
    store::writeBool(ini, keys::minHide, other.minHide);
    store::writeBool(ini, keys::bringtotop, other.bringToTop);
    store::writeBool(ini, keys::quitSaveLog, other.quitSaveLog);
    store::writeString(ini, keys::logFile, text::utf8ToGbk(other.logFile));
    store::writeString(ini, keys::XbMailDepth, text::utf8ToGbk(other.mailDepth));
    store::writeBool(ini, keys::XBMailOne, other.mailOne);
    store::writeBool(ini, keys::passProtect, general.passProtect);
    // The stored password is always the empty one, whatever the hidden boxes hold.
    store::writeString(ini, keys::password, store::settings::kEmptyPasswordStored);
    store::writeInt(ini, keys::hinthindPause, general.hinthindPause);
    store::writeBool(ini, keys::getEmail, general.getEmail);
    store::writeBool(ini, keys::emailFromName, general.emailFromName);
    store::writeBool(ini, keys::autoall, general.autoAll);
    store::writeBool(ini, keys::useProxy, proxy.useProxy);
    store::writeString(ini, keys::proxyServer, text::utf8ToGbk(proxy.server));
    store::writeString(ini, keys::proxyPortText, text::utf8ToGbk(proxy.port));
    store::writeString(ini, keys::proxyUser, text::utf8ToGbk(proxy.user));
    store::writeString(ini, keys::proxyPassword, text::utf8ToGbk(proxy.password));
    store::writeBool(ini, keys::useMusic, sound.useMusic);
    store::writeInt(ini, keys::musicIndex, sound.musicIndex);
    store::writeString(ini, keys::musicFile, text::utf8ToGbk(sound.musicFile));
}

bool ToptionsForm::save()
{
    // A failed check returns before anything is opened or written.
    if (!checkInput())
        return false;
    try {
        writeAll();
    } catch (const std::exception& e) {
        // A failed write is a failed save: the user must not believe it was kept.
        messages_.warning("保存失败！");
        logLine(e.what());
        return false;
    }
    // The product is formed in long long so that a large seconds value cannot overflow int.
    // Example: 20 gives 20000, and a negative value gives 0. It is set only after a successful
    // write.
    appliedToolTipMs_ = static_cast<int>(
        std::clamp<long long>(static_cast<long long>(general.hinthindPause) * 1000, 0, INT_MAX));
    return true;
}

bool ToptionsForm::ok()
{
    if (!save())
        return false;
    // The form is marked closed only when save succeeded, so a failed check keeps the dialog open.
    closed_ = true;
    return true;
}

bool ToptionsForm::apply()
{
    if (!save())
        return false;
    messages_.information("保存完毕");
    return true;
}

// Cancel neither writes nor refills; the file keeps what the last save wrote.
void ToptionsForm::cancel() { closed_ = true; }

bool ToptionsForm::testConnection()
{
    net::HttpClient client;
    // The test waits as long as a fetch would with the time-out in the dialog.
    const long timeoutMs = static_cast<long>(fetching.timeout) * 1000L;
    client.setConnectTimeoutMs(timeoutMs);
    client.setReadTimeoutMs(timeoutMs);
    if (proxy.useProxy) {
        net::ProxySettings p;
        p.host = text::utf8ToGbk(proxy.server);
        // A port text that does not parse falls back to the proxyPort key's default.
        if (!text::parseInt32(proxy.port, p.port, true))
            p.port = keys::proxyPort.defInt();
        // Basic authentication is used only when a user name is given; the password is then sent
        // even when it is empty.
        if (!proxy.user.empty()) {
            p.user = text::utf8ToGbk(proxy.user);
            p.password = text::utf8ToGbk(proxy.password);
            p.basicAuth = true;
        }
        client.setProxy(p);
    } else {
        client.clearProxy();
    }
    bool ok = false;
    try {
        // The address is converted to GBK and then trimmed. Only success() decides the outcome,
        // and a thrown error counts as no connection.
        ok = client.get(text::trim(text::utf8ToGbk(proxy.testAddress))).success();
    } catch (const std::exception& e) {
        ok = false; // told as "网络不通" below; the log keeps the reason
        logLine(std::string("network test: ") + e.what());
    }
    if (ok) {
        messages_.information("网络连接测试成功");
        return true;
    }
    // The client is disconnected only on the failure path.
    client.disconnect();
    messages_.warning("网络不通");
    return false;
}

} // namespace tarvimo::app
