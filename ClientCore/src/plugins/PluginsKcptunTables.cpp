/*
 * Holds the tables that drive the kcptun step of normalisation: accepted crypt and mode names,
 * numeric options with their ranges, and options that are taken but dropped. The normaliser loops
 * over the last two, so a new row there is enough to accept another option.
 */
#include "clientcore/Plugins.h"

namespace clientcore::PluginCodec {

// Function-local statics: built once, and the first use may come from any thread.

const std::set<std::string, std::less<>>& kcptunCrypts() {
    // Matched exactly, so "AES" is refused. "aes" must stay, as it is the normaliser's default.
    static const std::set<std::string, std::less<>> crypts{"aes",      "aes-128", "aes-128-gcm", "aes-192",
                                                           "blowfish", "twofish", "3des",        "tea",
                                                           "xtea",     "xor",     "none",        "null"};
    return crypts;
}

const std::set<std::string, std::less<>>& kcptunModes() {
    // "fast" is the default when no mode is given.
    static const std::set<std::string, std::less<>> modes{"normal", "fast", "fast2", "fast3"};
    return modes;
}

const std::vector<KcptunNumber>& kcptunNumbers() {
    // Both bounds are inclusive: an mtu of 1500 passes and 1501 is refused.
    static const std::vector<KcptunNumber> numbers{{"mtu", 576, 1500},          {"sndwnd", 1, 4096},
                                                   {"rcvwnd", 1, 4096},         {"datashard", 0, 255},
                                                   {"parityshard", 0, 255},     {"dscp", 0, 63},
                                                   {"sockbuf", 65536, 4194304}, {"smuxver", 1, 2},
                                                   {"smuxbuf", 65536, 4194304}, {"streambuf", 65536, 4194304},
                                                   {"framesize", 1024, 65535},  {"keepalive", 1, 600}};
    return numbers;
}

const std::set<std::string, std::less<>>& kcptunIgnored() {
    // Values are not checked. A name missing here would be refused as a leftover by
    // Normalizer::finish.
    static const std::set<std::string, std::less<>> ignored{
        "conn",      "autoexpire", "scavengettl", "quiet", "ratelimit",
        "closewait", "snmplog",    "snmpperiod",  "log",   "pprof"};
    return ignored;
}

}  // namespace clientcore::PluginCodec
