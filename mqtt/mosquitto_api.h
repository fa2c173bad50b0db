#pragma once
// libmosquitto, loaded the first time a broker is used rather than with the program: with it come libssl and
// libcrypto, which a program that never publishes (loadctl read, say) would otherwise carry in memory.

#include <mosquitto.h>

#include <string>

namespace loadpanel::mqtt {

struct MosquittoApi {
    decltype(&::mosquitto_lib_init) lib_init;
    decltype(&::mosquitto_new) create;
    decltype(&::mosquitto_destroy) destroy;
    decltype(&::mosquitto_threaded_set) threaded_set;
    decltype(&::mosquitto_connect_callback_set) connect_callback_set;
    decltype(&::mosquitto_disconnect_callback_set) disconnect_callback_set;
    decltype(&::mosquitto_publish_callback_set) publish_callback_set;
    decltype(&::mosquitto_message_callback_set) message_callback_set;
    decltype(&::mosquitto_log_callback_set) log_callback_set;
    decltype(&::mosquitto_username_pw_set) username_pw_set;
    decltype(&::mosquitto_tls_set) tls_set;
    decltype(&::mosquitto_will_set) will_set;
    decltype(&::mosquitto_publish) publish;
    decltype(&::mosquitto_subscribe) subscribe;
    decltype(&::mosquitto_connect_async) connect_async;
    decltype(&::mosquitto_reconnect_async) reconnect_async;
    decltype(&::mosquitto_loop) loop;
    decltype(&::mosquitto_socket) socket;
    decltype(&::mosquitto_disconnect) disconnect;
    decltype(&::mosquitto_strerror) strerror;
    decltype(&::mosquitto_connack_string) connack_string;
};

// The library, loaded and initialised once; nullptr with the reason in `error` when it cannot be had.
const MosquittoApi* Mosquitto(std::string& error);

} // namespace loadpanel::mqtt
