// A stand-in for the media service that records every command it is sent and
// answers with scripted codes and texts, so tests can see the exact strings.
#pragma once

#include "mci/mci.h"

#include <map>
#include <string>
#include <vector>

namespace recording {

struct Call {
    std::string command;
    std::string returnString; // what the caller's reply buffer held
    unsigned returnLength;
    void* callbackWindow;
};

struct Script {
    std::map<std::string, MCIERROR> codeForVerb;       // "close", "open", ... ; default 0
    std::map<MCIERROR, std::string> textForCode;       // a code without text is unknown
    std::map<std::string, std::string> replyForVerb{}; // written into the reply buffer
    // A whole command's reply, in place of its verb's; and its code, likewise.
    std::map<std::string, std::string> replyForCommand{};
    std::map<std::string, MCIERROR> codeForCommand{};
};

// Forgets the calls and takes a new script; the mode listener stays.
void reset(Script script = {});
const std::vector<Call>& calls();
std::vector<std::string> commands();
// Tells the mode listener, as the service does when a sound ends by itself.
void soundStoppedByItself();

} // namespace recording
