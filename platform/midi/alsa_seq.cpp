/*
 * Lists the ALSA sequencer's ports and opens connections that send or receive short MIDI messages
 * packed into 32-bit integers. Each open port owns its own sequencer handle and a converter
 * between MIDI bytes and sequencer events. Output is sent on the caller's thread, while an input
 * port runs a thread that waits for events and passes messages to the callback. Destroying an
 * input port wakes and joins that thread before releasing what it uses.
 */
#include "platform/midi/alsa_seq.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/core/resources.h"

namespace qv::midi {

namespace {

constexpr const char* kClientName = "Quavertone Studio";

std::string AlsaError(int code) { return FormatResString(30102, {snd_strerror(code)}); }

// The library's own messages to stderr say what the error code says again.
void QuietAlsaLog(const char*, int, const char*, int, const char*, ...) {}

// The handler is this module's code: a module loaded by name and unloaded
// again (a timer or renderer library holding this file too) must not leave
// the sound library calling into it.
struct QuietAlsaLogInstalled {
  QuietAlsaLogInstalled() { snd_lib_error_set_handler(&QuietAlsaLog); }
  ~QuietAlsaLogInstalled() {
    // The handler is global to the library, so it is reset only if it is still this one; a handler
    // installed later by other code stays.
    if (snd_lib_error == &QuietAlsaLog) snd_lib_error_set_handler(nullptr);
  }
};

// The caller owns the returned handle and must close it. On failure the result is null, and the
// text is written only if error is not null.
snd_seq_t* OpenSeq(int mode, std::string* error) {
  static const QuietAlsaLogInstalled quiet;
  snd_seq_t* seq = nullptr;
  const int rc = snd_seq_open(&seq, "default", mode, 0);
  if (rc < 0) {
    if (error) *error = AlsaError(rc);
    return nullptr;
  }
  snd_seq_set_client_name(seq, kClientName);
  return seq;
}

}  // namespace

AlsaPortList ListAlsaPorts() {
  AlsaPortList list;
  snd_seq_t* seq = OpenSeq(SND_SEQ_OPEN_DUPLEX, &list.error);
  if (!seq) return list;
  const int self = snd_seq_client_id(seq);
  snd_seq_client_info_t* client;
  snd_seq_port_info_t* port;
  snd_seq_client_info_alloca(&client);
  snd_seq_port_info_alloca(&port);
  // Starting from -1 makes the query return the first client; the port query below starts the same
  // way for each client.
  snd_seq_client_info_set_client(client, -1);
  while (snd_seq_query_next_client(seq, client) >= 0) {
    const int id = snd_seq_client_info_get_client(client);
    if (id == self || id == SND_SEQ_CLIENT_SYSTEM) continue;
    snd_seq_port_info_set_client(port, id);
    snd_seq_port_info_set_port(port, -1);
    while (snd_seq_query_next_port(seq, port) >= 0) {
      const unsigned caps = snd_seq_port_info_get_capability(port);
      if (caps & SND_SEQ_PORT_CAP_NO_EXPORT) continue;
      AlsaPortInfo info{std::string(snd_seq_client_info_get_name(client)) + ": " + snd_seq_port_info_get_name(port), id,
                        snd_seq_port_info_get_port(port)};
      // Capabilities are seen from the other side: a port that others may write to is an output
      // here. Both the plain and the subscription bit are needed, and a port with both pairs goes
      // into both lists.
      const unsigned out = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
      const unsigned in = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
      if ((caps & out) == out) list.outputs.push_back(info);
      if ((caps & in) == in) list.inputs.push_back(info);
    }
  }
  snd_seq_close(seq);
  return list;
}

std::unique_ptr<AlsaOutPort> AlsaOutPort::Open(const AlsaPortInfo& dest, std::string* error) {
  std::unique_ptr<AlsaOutPort> p(new AlsaOutPort);
  p->m_name = dest.name;
  p->m_seq = OpenSeq(SND_SEQ_OPEN_OUTPUT, error);
  if (!p->m_seq) return nullptr;
  p->m_port = snd_seq_create_simple_port(p->m_seq, "out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                         SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  // From here rc carries the first failure past the remaining steps, and the destructor releases
  // whatever was already created.
  int rc = p->m_port;
  if (rc >= 0) rc = snd_seq_connect_to(p->m_seq, p->m_port, dest.client, dest.port);
  if (rc >= 0) rc = snd_midi_event_new(16, &p->m_encoder);
  if (rc < 0) {
    if (error) *error = AlsaError(rc);
    return nullptr;
  }
  return p;
}

AlsaOutPort::~AlsaOutPort() {
  if (m_encoder) snd_midi_event_free(m_encoder);
  if (m_seq) snd_seq_close(m_seq);
}

void AlsaOutPort::Send(std::uint32_t msg) {
  const int len = ShortMessageLength(StatusOf(msg));
  if (len == 0) return;
  // Masking keeps data bytes below 0x80; a higher one would be taken for a status byte.
  const unsigned char bytes[3] = {StatusOf(msg), static_cast<unsigned char>(Data1Of(msg) & 0x7F),
                                  static_cast<unsigned char>(Data2Of(msg) & 0x7F)};
  snd_seq_event_t ev;
  snd_seq_ev_clear(&ev);
  // Clears any partly encoded message, so that each call starts with a fresh status byte.
  snd_midi_event_reset_encode(m_encoder);
  if (snd_midi_event_encode(m_encoder, bytes, len, &ev) != len || ev.type == SND_SEQ_EVENT_NONE) return;
  snd_seq_ev_set_source(&ev, m_port);
  // Addresses the event to the port's subscribers, which is how it reaches the destination
  // connected in Open. Direct delivery then skips the queues.
  snd_seq_ev_set_subs(&ev);
  snd_seq_ev_set_direct(&ev);
  snd_seq_event_output_direct(m_seq, &ev);
}

std::unique_ptr<AlsaInPort> AlsaInPort::Open(const AlsaPortInfo& source, MidiInputCallback callback,
                                             std::string* error) {
  std::unique_ptr<AlsaInPort> p(new AlsaInPort);
  p->m_name = source.name;
  p->m_callback = std::move(callback);
  p->m_seq = OpenSeq(SND_SEQ_OPEN_INPUT, error);
  if (!p->m_seq) return nullptr;
  int rc = snd_seq_create_simple_port(p->m_seq, "in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                      SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  // rc still holds the new port's number when it is passed as an argument, and is then overwritten
  // with the result.
  if (rc >= 0) rc = snd_seq_connect_from(p->m_seq, rc, source.client, source.port);
  if (rc >= 0) rc = snd_midi_event_new(16, &p->m_decoder);
  // Makes the decoder write the status byte every time instead of using running status; Run drops
  // messages that do not start with one.
  if (rc >= 0) snd_midi_event_no_status(p->m_decoder, 1);
  // Without this the inner loop in Run would block once the events ran out, and the wake-up would
  // go unnoticed.
  if (rc >= 0) rc = snd_seq_nonblock(p->m_seq, 1);
  if (rc < 0) {
    if (error) *error = AlsaError(rc);
    return nullptr;
  }
  p->m_wakeFd = eventfd(0, EFD_CLOEXEC);
  if (p->m_wakeFd < 0) {
    if (error) *error = AlsaError(-errno);
    return nullptr;
  }
  // Started last, because the thread uses the fields set above. The raw pointer stays valid since
  // the destructor joins the thread, so the port must not be destroyed from within its own
  // callback.
  p->m_thread = std::thread([raw = p.get()] { raw->Run(); });
  return p;
}

AlsaInPort::~AlsaInPort() {
  // No thread exists if Open failed before starting it.
  if (m_thread.joinable()) {
    // An eventfd takes an 8-byte value; any nonzero count makes it readable and ends the poll in
    // Run.
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(m_wakeFd, &one, sizeof one);
    m_thread.join();
  }
  if (m_wakeFd >= 0) close(m_wakeFd);
  if (m_decoder) snd_midi_event_free(m_decoder);
  if (m_seq) snd_seq_close(m_seq);
}

void AlsaInPort::Run() {
  const int n = snd_seq_poll_descriptors_count(m_seq, POLLIN);
  std::vector<pollfd> fds(static_cast<std::size_t>(n) + 1);
  fds[0] = {m_wakeFd, POLLIN, 0};
  snd_seq_poll_descriptors(m_seq, fds.data() + 1, static_cast<unsigned>(n), POLLIN);
  for (;;) {
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before reading input, so events still waiting at shutdown are not delivered.
    if (fds[0].revents) return;
    snd_seq_event_t* ev = nullptr;
    while (snd_seq_event_input(m_seq, &ev) >= 0 && ev) {
      unsigned char bytes[16];
      const long len = snd_midi_event_decode(m_decoder, bytes, sizeof bytes, ev);
      // Lets through one to three bytes beginning with a status byte; decoding errors, longer data
      // and the start of a system exclusive message are dropped.
      if (len >= 1 && len <= 3 && bytes[0] >= 0x80 && bytes[0] != 0xF0) {
        // The status goes in the lowest byte: 90 3C 64 becomes 0x643C90.
        std::uint32_t msg = bytes[0];
        if (len > 1) msg |= std::uint32_t{bytes[1]} << 8;
        if (len > 2) msg |= std::uint32_t{bytes[2]} << 16;
        m_callback(msg);
      }
    }
  }
}

}  // namespace qv::midi
