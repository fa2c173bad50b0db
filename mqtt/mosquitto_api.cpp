/*
 * Loads libmosquitto at run time and fills one table with pointers to its functions. The first
 * call of Mosquitto does the work inside call_once while callers on other threads wait; the table
 * or the reason for failure then stays in function statics and answers every later call. A caller
 * needs the returned pointer before it can use the library.
 */
#include "mosquitto_api.h"

#include <QLibrary>

#include <mutex>

namespace loadpanel::mqtt {

namespace {

// Function is deduced from the table's member, whose type comes from mosquitto.h, so the cast
// gives the symbol the signature declared there. False means the symbol is not in the library.
template <typename Function> bool Resolve(QLibrary& library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(library.resolve(name));
    return function != nullptr;
}

} // namespace

// A failure is not tried again: later calls give the same reason until the process ends. error is
// written only on failure.
const MosquittoApi* Mosquitto(std::string& error) {
    static std::once_flag once;
    static MosquittoApi api{};
    static std::string problem;
    static bool loaded = false;
    std::call_once(once, [] {
        // By its soname (Debian's libmosquitto1); kept loaded for the process's life.
        static QLibrary library(QStringLiteral(LOADPANEL_MOSQUITTO_LIBRARY));
        if (!library.load()) {
            problem = "the MQTT library (libmosquitto) cannot be loaded: " + library.errorString().toStdString();
            return;
        }
        // The chain stops at the first missing symbol and leaves the rest null, so the table is
        // handed out only when all were found.
        const bool all =
            Resolve(library, "mosquitto_lib_init", api.lib_init) && Resolve(library, "mosquitto_new", api.create) &&
            Resolve(library, "mosquitto_destroy", api.destroy) &&
            Resolve(library, "mosquitto_threaded_set", api.threaded_set) &&
            Resolve(library, "mosquitto_connect_callback_set", api.connect_callback_set) &&
            Resolve(library, "mosquitto_disconnect_callback_set", api.disconnect_callback_set) &&
            Resolve(library, "mosquitto_publish_callback_set", api.publish_callback_set) &&
            Resolve(library, "mosquitto_message_callback_set", api.message_callback_set) &&
            Resolve(library, "mosquitto_log_callback_set", api.log_callback_set) &&
            Resolve(library, "mosquitto_username_pw_set", api.username_pw_set) &&
            Resolve(library, "mosquitto_tls_set", api.tls_set) &&
            Resolve(library, "mosquitto_will_set", api.will_set) &&
            Resolve(library, "mosquitto_publish", api.publish) &&
            Resolve(library, "mosquitto_subscribe", api.subscribe) &&
            Resolve(library, "mosquitto_connect_async", api.connect_async) &&
            Resolve(library, "mosquitto_reconnect_async", api.reconnect_async) &&
            Resolve(library, "mosquitto_loop", api.loop) && Resolve(library, "mosquitto_socket", api.socket) &&
            Resolve(library, "mosquitto_disconnect", api.disconnect) &&
            Resolve(library, "mosquitto_strerror", api.strerror) &&
            Resolve(library, "mosquitto_connack_string", api.connack_string);
        if (!all) {
            problem = "the MQTT library (libmosquitto) lacks a function this program needs";
            return;
        }
        // libmosquitto wants this before its other functions, so it runs before any caller can get
        // the table.
        api.lib_init();
        loaded = true;
    });
    // Read without a lock: call_once makes what the first call wrote visible to every thread that
    // returns from it.
    if (!loaded) {
        error = problem;
        return nullptr;
    }
    return &api;
}

} // namespace loadpanel::mqtt
