// nolu-dev-media-peer: a participant of the development back end's calls that
// speaks plain RTP (Opus) with the media server: it plays a tone into a room
// and, with --listen, measures what the room sends back. The back end drives
// it over its standard input and reads its standard output:
//   out "recv-port <port>"   (with --listen, once bound)
//   in  "send <host> <port>" starts sending the tone there
//   out "sending"
//   out "level <dB>"         (with --listen, every 100 ms)
// It ends when its input closes.
#include <gio/gio.h>
#include <gst/gst.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// Held for each line written: level and error lines come from GStreamer's threads, the others from
// the main thread.
std::mutex g_out;
GMainLoop* g_loop = nullptr;
// Null until the first accepted "send" line, and so also the mark that sending has begun.
GstElement* g_send = nullptr;
GSocket* g_socket = nullptr;  // sends and receives: the server answers where it hears from
int g_toneHz = 440;

// Flushes after each line, because the reader at the other end of the pipe acts on single lines
// and must not wait for a full buffer.
void say(const std::string& line) {
  std::lock_guard lock(g_out);
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// A sync handler runs in the thread that posts the message, so levels are printed without the main
// loop's help. It returns GST_BUS_DROP, which makes it responsible for releasing the message.
GstBusSyncReply onMessage(GstBus*, GstMessage* message, gpointer) {
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ELEMENT) {
    const GstStructure* s = gst_message_get_structure(message);
    if (s && gst_structure_has_name(s, "level")) {
      const GValue* rms = gst_structure_get_value(s, "rms");
      // There is one value per channel and the loudest is printed: -20.3 and -14.6 give "level
      // -14.6". Digital silence is minus infinity, which isfinite() leaves out, so it prints as
      // "level -200.0".
      double loudest = -200.0;
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      auto* values = rms ? static_cast<GValueArray*>(g_value_get_boxed(rms)) : nullptr;
      for (guint i = 0; values && i < values->n_values; ++i) {
        const double db = g_value_get_double(&values->values[i]);
        if (std::isfinite(db) && db > loudest) loudest = db;
      }
      G_GNUC_END_IGNORE_DEPRECATIONS
      char line[64];
      std::snprintf(line, sizeof line, "level %.1f", loudest);
      say(line);
    }
  } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    say(std::string("error ") + (error ? error->message : "unknown"));
    if (error) g_error_free(error);
  }
  gst_message_unref(message);
  return GST_BUS_DROP;
}

// gst_parse_launch() may return a partial pipeline together with an error, so either sign ends the
// process. The handler is set before the caller starts the pipeline, so start-up errors are
// reported too.
GstElement* launch(const std::string& description) {
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (!pipeline || error) {
    say(std::string("error ") + (error ? error->message : "no pipeline"));
    std::exit(2);
  }
  GstBus* bus = gst_element_get_bus(pipeline);
  gst_bus_set_sync_handler(bus, onMessage, nullptr, nullptr);
  gst_object_unref(bus);
  return pipeline;
}

gboolean onInput(GIOChannel* channel, GIOCondition condition, gpointer) {
  gchar* text = nullptr;
  gsize length = 0;
  // A hang-up can arrive while lines are still unread. The loop ends here only if there is no
  // input left; otherwise the reading below goes on until the end of file.
  if ((condition & (G_IO_HUP | G_IO_ERR)) != 0 && !(condition & G_IO_IN)) {
    g_main_loop_quit(g_loop);
    return FALSE;
  }
  const GIOStatus status = g_io_channel_read_line(channel, &text, &length, nullptr, nullptr);
  if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
    g_free(text);
    g_main_loop_quit(g_loop);
    return FALSE;
  }
  // No complete line yet: returning TRUE keeps the watch.
  if (!text) return TRUE;
  char host[64] = {0};
  int port = 0;
  // At most 63 characters go into the 64-byte host, leaving room for the end mark. Once g_send is
  // set, further "send" lines are ignored.
  if (std::sscanf(text, "send %63s %d", host, &port) == 2 && port > 0 && port < 65536 && !g_send) {
    char description[512];
    std::snprintf(description, sizeof description,
                  "audiotestsrc is-live=true wave=sine volume=0.4 freq=%d ! audioconvert ! audioresample"
                  " ! audio/x-raw,rate=48000,channels=1 ! opusenc audio-type=voice ! rtpopuspay pt=111"
                  " ! udpsink name=out host=%s port=%d sync=false async=false close-socket=false",
                  g_toneHz, host, port);
    g_send = launch(description);
    GstElement* out = gst_bin_get_by_name(GST_BIN(g_send), "out");
    // The shared socket must be in place before PLAYING; otherwise udpsink opens its own, and the
    // server would hear from a port other than the one announced.
    g_object_set(out, "socket", g_socket, nullptr);
    gst_object_unref(out);
    gst_element_set_state(g_send, GST_STATE_PLAYING);
    say("sending");
  }
  g_free(text);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  gst_init(&argc, &argv);
  bool listen = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--listen") == 0) listen = true;
    if (std::strcmp(argv[i], "--tone") == 0 && i + 1 < argc) g_toneHz = std::atoi(argv[++i]);
  }
  g_loop = g_main_loop_new(nullptr, FALSE);
  // One socket, bound first: its port is where the server sends.
  g_socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_DATAGRAM, G_SOCKET_PROTOCOL_UDP, nullptr);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  // Port 0 lets the system choose; the chosen one is read back below and stays 0 if any step
  // fails.
  GSocketAddress* any = g_inet_socket_address_new(loopback, 0);
  const bool bound = g_socket && g_socket_bind(g_socket, any, FALSE, nullptr);
  g_object_unref(any);
  g_object_unref(loopback);
  int port = 0;
  if (bound) {
    if (GSocketAddress* address = g_socket_get_local_address(g_socket, nullptr)) {
      port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(address));
      g_object_unref(address);
    }
  }
  if (port == 0) {
    say("error no port");
    return 2;
  }
  GstElement* receive = nullptr;
  if (listen) {
    receive = launch(
        "udpsrc name=in close-socket=false"
        " caps=\"application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000,payload=111\""
        " ! rtpjitterbuffer latency=40 ! rtpopusdepay ! opusdec plc=true ! audioconvert"
        " ! level interval=100000000 post-messages=true ! fakesink sync=false");
    GstElement* in = gst_bin_get_by_name(GST_BIN(receive), "in");
    // Both pipelines use this socket, and close-socket=false keeps either from closing it for the
    // other.
    g_object_set(in, "socket", g_socket, nullptr);
    gst_object_unref(in);
    gst_element_set_state(receive, GST_STATE_PLAYING);
  }
  // Printed after the bind and after the receiving pipeline was set to play, so packets sent in
  // answer to this line find a bound port.
  say("recv-port " + std::to_string(port));
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), onInput, nullptr);
  g_main_loop_run(g_loop);
  // Pipelines must be in the NULL state before their last reference goes. That also stops their
  // threads, and the socket they use is released after them.
  if (g_send) {
    gst_element_set_state(g_send, GST_STATE_NULL);
    gst_object_unref(g_send);
  }
  if (receive) {
    gst_element_set_state(receive, GST_STATE_NULL);
    gst_object_unref(receive);
  }
  g_io_channel_unref(input);
  g_object_unref(g_socket);
  g_main_loop_unref(g_loop);
  return 0;
}
