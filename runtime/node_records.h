// NODE.DAB, the host's node file in its control directory: one 15-byte
// record per node (node n at (n - 1) * 15), little-endian, no header.
//   offset 0  status        8 bits   what the node is doing
//   offset 1  errors        8 bits
//   offset 2  action        8 bits   what its user is doing (status 3 or 4)
//   offset 3  user         16 bits
//   offset 5  connect_rate 16 bits   0 = local; FFFFh telnet, FFFEh rlogin,
//                                     FFFDh ssh, FFFCh raw, FFFBh sftp
//                                     (today's host: no bit rate)
//   offset 7  misc         16 bits   flags (0800h: node message waiting,
//                                     0008h: telegram waiting)
//   offset 9  aux          16 bits   meaning by status and action
//   offset 11 4 bytes of the host's, written back as read
#pragma once

#include <cstdint>

#include "runtime/visit_runtime.h"

struct node_record {
  uint8_t status;
  uint8_t errors;
  uint8_t action;
  uint16_t user;
  uint16_t connect_rate;
  uint16_t misc;
  uint16_t aux;
  uint8_t extra[4];
};

constexpr int NODE_RECORD_SIZE = 15;

// Node status values.
constexpr uint8_t NODE_WAITING = 0;
constexpr uint8_t NODE_IN_USE = 3;
constexpr uint8_t NODE_IN_USE_HIDDEN = 4;  // "quiet": on line, but hidden from callers
constexpr uint8_t NODE_LOGGING_OUT = 10;   // today's host: the user is leaving

// misc bits the door acts on.
constexpr uint16_t NODE_ANONYMOUS = 0x0001;
constexpr uint16_t NODE_NO_MESSAGES = 0x0010;
constexpr uint16_t NODE_MESSAGE_WAITING = 0x0800;
constexpr uint16_t NODE_TELEGRAM_WAITING = 0x0008;  // the node's user has a telegram
// The user's record was changed (MODUSER.DAT applied): the host re-reads it
// before the node's next prompt and clears the bit.
constexpr uint16_t NODE_USER_UPDATED = 0x0040;

// Fills record with node n's record; with lock, the record's bytes stay
// locked against other processes until write_node. A record locked by
// another process gets 100 attempts: ten at once, then one about every
// millisecond; a record past the end of the file fails at the first.
// Returns false (after its error text) when the record could not be had;
// the record is then cleared, no lock is left, and the caller must not
// write it.
bool read_node(visit_runtime& rt, uint8_t node, node_record& record, bool lock);
// Writes node n's record and releases its lock, even when the write fails
// (then with its error text).
void write_node(visit_runtime& rt, uint8_t node, const node_record& record);
// Sets `bit` in the misc flags of every node where `user` is on line (in
// use or quiet), each record under its lock, re-read under it; a record
// that has the bit already, or no longer holds the user, is not written,
// and no other byte of any record changes.
void flag_nodes_of_user(visit_runtime& rt, uint16_t user, uint16_t bit);
// Sets `bit` in the misc flags of node n's record, under its lock, re-read
// under it; a record that has the bit already is not written, and no other
// byte changes. A record that cannot be had is told in the error log.
void flag_node(visit_runtime& rt, uint8_t node, uint16_t bit);
// Writes the one-line description of node n, ending in a line feed.
void node_status_line(visit_runtime& rt, uint8_t node, const node_record& record);

// The record as bytes and back.
void node_record_to_bytes(const node_record& record, uint8_t bytes[NODE_RECORD_SIZE]);
node_record node_record_from_bytes(const uint8_t bytes[NODE_RECORD_SIZE]);
