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

State& state() {
    static State instance;
    return instance;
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
    s.calls.push_back(
        {command, returnString ? returnString : "<null>", returnLength, callbackWindow});
    const std::string verb = recording::verbOf(command);
    if (const auto reply = s.script.replyForVerb.find(verb);
        reply != s.script.replyForVerb.end() && returnLength > reply->second.size()) {
        std::memcpy(returnString, reply->second.c_str(), reply->second.size() + 1);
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
