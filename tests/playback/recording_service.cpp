/*
 * Implements the media service's functions on top of a script, so that playback code linked
 * against them runs without playing sound. Each command is recorded first, then answered from the
 * script that reset installed; error texts and the mode listener come from the same state. That
 * state is one unguarded object for the whole program.
 */
#include "tests/playback/recording_service.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace recording {
namespace {

struct State {
    Script script;
    std::vector<Call> calls;
    std::pair<MCIMODELISTENER, void*> listener{nullptr, nullptr};
};

// Built on first use, so it is ready even if a caller runs during static initialization.
State& state() {
    static State instance;
    return instance;
}

const std::string* found(const std::map<std::string, std::string>& replies,
                         const std::string& key) {
    const auto at = replies.find(key);
    return at == replies.end() ? nullptr : &at->second;
}

std::string verbOf(const std::string& command) {
    return command.substr(0, command.find(' '));
}

} // namespace

void reset(Script script) {
    State& current = state();
    current.script = std::move(script);
    current.calls.clear();
}

const std::vector<Call>& calls() {
    return state().calls;
}

std::vector<std::string> commands() {
    std::vector<std::string> result;
    for (const Call& call : calls()) {
        result.push_back(call.command);
    }
    return result;
}

} // namespace recording

MCIERROR mciSendStringA(const char* command, char* returnString, unsigned returnLength,
                        void* callbackWindow) {
    auto& s = recording::state();
    // Recorded before any reply is written, so returnString keeps what the caller's buffer held on
    // entry.
    s.calls.push_back(
        {command, returnString ? returnString : "<null>", returnLength, callbackWindow});
    const std::string verb = recording::verbOf(command);
    const std::string* reply = recording::found(s.script.replyForCommand, command);
    if (reply == nullptr) {
        reply = recording::found(s.script.replyForVerb, verb);
    }
    // A reply is copied only if it fits with its terminator: "playing" needs a length of at least
    // 8. A length of 0 therefore leaves the buffer untouched.
    if (reply != nullptr && returnLength > reply->size()) {
        std::memcpy(returnString, reply->c_str(), reply->size() + 1);
    }
    // The code for the whole command wins over the verb's, and a command with neither succeeds
    // with 0.
    if (const auto code = s.script.codeForCommand.find(command);
        code != s.script.codeForCommand.end()) {
        return code->second;
    }
    const auto found = s.script.codeForVerb.find(verb);
    return found == s.script.codeForVerb.end() ? 0 : found->second;
}

bool mciGetErrorStringA(MCIERROR code, char* buffer, unsigned length) {
    const auto& texts = recording::state().script.textForCode;
    const auto found = texts.find(code);
    if (found == texts.end() || length == 0) {
        return false;
    }
    // Longer texts are cut to leave room for the terminator; length is at least 1 here, so the
    // subtraction cannot wrap.
    const std::size_t n = std::min<std::size_t>(found->second.size(), length - 1);
    std::memcpy(buffer, found->second.data(), n);
    buffer[n] = '\0';
    return true;
}

void mciSetModeListener(MCIMODELISTENER listener, void* context) {
    recording::state().listener = {listener, context};
}

namespace recording {

void soundStoppedByItself() {
    const auto& [listener, context] = state().listener;
    if (listener != nullptr) {
        listener(context);
    }
}

} // namespace recording
