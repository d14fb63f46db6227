#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/<target>/ from the protocol examples.

The seeds are committed; run this again only after changing it. The record layouts are the
ones described at the top of each fuzz target.
"""
import os
import shutil

STX, ETX, EOT, ENQ, ACK, DLE, NAK = 2, 3, 4, 5, 6, 16, 21
HERE = os.path.dirname(os.path.abspath(__file__))


def lrc(text):
    value = 3
    for b in text:
        value ^= b
    return value


def telegram(text):
    text = text.encode("latin-1") if isinstance(text, str) else bytes(text)
    return bytes([STX]) + text + bytes([ETX, lrc(text) & 0x7F])


# ---- line protocol --------------------------------------------------------------------------
def line_header(typ, timeout2=20, tisch_modus=0, clock=0):
    return bytes([((timeout2 + 1) << 2) | (tisch_modus << 1) | typ, clock])


def feed(data):
    data = bytes(data)
    out = b""
    while True:  # records of at most 63 bytes
        chunk, data = data[:63], data[63:]
        out += bytes([len(chunk) << 2]) + chunk
        if not data:
            return out


def answer(data, passes=1, booking=False, settings=False):
    data = bytes(data)
    assert len(data) < 64
    a = passes | (64 if booking else 0) | (128 if settings else 0)
    return bytes([(len(data) << 2) | 1, a]) + data


def booking(service=1, table=12, seat=0, plu=42, quantity=3):
    plu += 1000
    return bytes([2, service & 0xFF, table & 0xFF, (table >> 8) & 0xFF, seat & 0xFF,
                  plu & 0xFF, (plu >> 8) & 0xFF, (plu >> 16) & 0xFF, quantity & 0xFF])


def ticks(n):  # 1..48 poll ticks
    assert 1 <= n <= 48
    return bytes([(n - 1) << 2 | 3])


SETTINGS_CONFIRMED = bytes([(48 << 2) | 3])

K = telegram("K")
line_seeds = {
    "enq": line_header(1) + feed([ENQ]),
    "enq3_typ0": line_header(0) + feed([ENQ, ENQ, ENQ]),
    "k_empty_queue": line_header(1) + feed(K),
    "k_booking_ack": line_header(1) + booking() + answer([ACK], passes=2) + feed(K),
    "k_booking_nak_nak_ack": line_header(1) + booking() + answer([NAK]) + answer([NAK])
    + answer([ACK]) + feed(K),
    "k_booking_timeouts": line_header(0, timeout2=3) + booking() + booking(table=9999)
    + feed(K) + ticks(5),
    "k_table_seat": line_header(1, tisch_modus=1) + booking(seat=3) + answer([ACK]) + feed(K),
    "order_typ1": line_header(1) + feed(telegram("/00700042+00003")),
    "order_cancel": line_header(1) + feed(telegram("/00700042+00003"))
    + answer([ACK]) + feed(telegram("/00700042-00003")),
    "cancel_error_typ0": line_header(0) + answer([NAK]) + answer([ACK])
    + feed(telegram("/00700042-00003")),
    "cancel_waiter0": line_header(1) + feed(telegram("/00000042-00003")),
    "order_slash_only": line_header(1) + feed(telegram("/")),
    "z124": line_header(1) + feed(telegram("/00700042+00003")) + answer([ACK])
    + feed(telegram("Z124")),
    "z007_zabc": line_header(0) + answer([ACK]) + feed(telegram("Z007")) + answer([ACK])
    + feed(telegram("Zabc")) + feed(telegram("Z000")),
    "table_typ0": line_header(0) + feed(telegram("T00500012") + telegram("T00000012")),
    "table_typ1": line_header(1) + feed(telegram("T00500012")),
    "table_big_numbers_typ0": line_header(0) + feed(telegram("T99999999") + telegram("T-01-9999")
                                                    + telegram("T0x1ff0000")),
    "ledger_big_numbers": line_header(1) + feed(telegram("/99999999+99999")
                                                + telegram("/-0199999+00300")
                                                + telegram("/$FFF$FFFF+00255")),
    "typ1_jobs": line_header(1) + feed(telegram("C") + telegram("D") + telegram("H")
                                       + telegram("W") + telegram("x")) + booking()
    + answer([ACK]) + feed(telegram("L")),
    "typ0_unknown_h": line_header(0) + feed(telegram("H")),
    "empty_telegram": line_header(1) + feed([STX, ETX, 3]),
    "bad_lrc": line_header(1) + feed([STX, ord("K"), ETX, ord("I")]) + feed([STX, ord("K"), ETX, 200]),
    "invalid_then_telegram_typ0": line_header(0) + feed(b"x" + K),
    "invalid_then_telegram_typ1": line_header(1) + feed(b"x" + K),
    "invalid_then_ack": line_header(1) + feed(b"xyz" + bytes([ACK])),
    "eot_outside": line_header(1) + feed([EOT]) + feed([EOT, ENQ]),
    "enq_inside_telegram": line_header(1) + feed([STX, ord("K"), ENQ]),
    "overflow_typ1": line_header(1) + feed(bytes([STX]) + b"A" * 251 + bytes([ETX, 3 ^ ord("A")])),
    "overflow_typ0": line_header(0) + feed(bytes([STX]) + b"B" * 252 + bytes([ETX, 3])),
    "text_250": line_header(1) + feed(bytes([STX]) + b"/" * 250 + bytes([ETX, 3]))
    + answer([ACK]),
    "many_invalid": line_header(1) + feed(bytes(range(7, 7 + 40))),
    # the register sends a new telegram while the simulator waits for its answer
    "nested_k_in_wait": line_header(1) + booking() + booking(table=13)
    + answer(K, passes=1) + answer([ACK], passes=1) + answer([ACK], passes=1) + feed(K),
    "nested_job_after_nak": line_header(1) + booking() + booking(table=13) + answer([NAK])
    + answer(K) + answer([ACK]) + answer([ACK]) + feed(K),
    "nested_stx_in_wait": line_header(1) + booking() + answer([STX, ord("Z")], passes=0)
    + answer([ACK]) + feed(K),
    "settings_in_wait": line_header(1) + booking() + booking()
    + answer([ENQ], passes=1, booking=True, settings=True) + answer([ACK]) + feed(K),
    "booking_in_wait": line_header(0) + booking()
    + answer([ENQ], passes=0, booking=True) + answer([ACK]) + feed(K) + answer([ACK]) + feed(K),
    "clock_wrap": line_header(1, timeout2=30, clock=250) + booking() + feed(K) + ticks(40),
    "timeout_minus1_zero": line_header(1, timeout2=-1) + booking() + feed(K)
    + SETTINGS_CONFIRMED + booking() + feed(K),
    "odd_bookings": line_header(1) + booking(service=-5, table=-1, seat=12, plu=999999, quantity=0)
    + booking(service=120, table=30000, plu=100000, quantity=127) + booking(plu=-1000)
    + answer([ACK]) + answer([ACK]) + feed(K) + feed(K),
}

# ---- block protocol -------------------------------------------------------------------------
def block_header(timeout1=50, bookings=0, tisch_modus=0):
    return bytes([timeout1 & 0xFF, (bookings << 1) | tisch_modus])


def block_frame(data):
    data = bytes(data)
    check = 0
    for b in data:
        check ^= b
    body = b""
    for b in data + bytes([check]):
        body += bytes([b, DLE]) if b == DLE else bytes([b])
    return bytes([DLE, STX]) + body + bytes([DLE, ETX])


def request(job, pos8=0x07, **positions):
    data = bytearray(20)
    data[6] = job
    data[7] = pos8
    for key, value in positions.items():
        data[int(key[1:]) - 1] = value
    return bytes(data)


def receive_exchange(data):
    return feed([EOT, ord("1"), ENQ]) + feed(block_frame(data)) + feed([EOT])


def send_exchange(ack=True):
    return feed([EOT, ord("0"), ENQ]) + (feed([DLE, ord("0")]) if ack else b"")


block_seeds = {
    "receive_41_42": block_header() + feed([EOT, ord("1"), ENQ])
    + feed([DLE, STX, 0x41, 0x42, 0x03, DLE, ETX]) + feed([EOT]),
    "send_nothing": block_header() + feed([EOT, ord("0"), ENQ]),
    "empty_block": block_header() + feed([EOT, ord("1"), ENQ]) + feed([DLE, STX, 0x00, DLE, ETX])
    + feed([EOT]) + send_exchange(),
    "no_check_byte": block_header() + feed([EOT, ord("1"), ENQ]) + feed([DLE, STX, DLE, ETX]),
    "booking_replies": block_header(bookings=2) + receive_exchange(request(2))
    + send_exchange() + send_exchange() + send_exchange(),
    "booking_table_seat": block_header(bookings=1, tisch_modus=1) + booking(table=345, seat=7)
    + receive_exchange(request(2)) + send_exchange() + send_exchange(),
    "short_reply": block_header() + receive_exchange(request(3)) + send_exchange(),
    "posting_reply": block_header() + receive_exchange(request(4, p14=0x05, p16=0x03, p18=0x42))
    + send_exchange(),
    "posting_storno": block_header() + receive_exchange(request(4, p14=0x99, p16=0x01, p17=0x10,
                                                                p18=0xFF, p19=0xFF, p20=0xFF))
    + send_exchange(),
    "table_reply": block_header() + receive_exchange(request(5, p16=0x05, p17=0x12, p20=1))
    + send_exchange() + receive_exchange(request(5, p16=0x05, p17=0x12)) + send_exchange(),
    "table_beyond": block_header() + receive_exchange(request(5, p16=0xFF, p17=0xFF, p18=0xFF,
                                                              p20=1)) + send_exchange(),
    "nak_resend": block_header(bookings=1) + receive_exchange(request(2)) + send_exchange(False)
    + feed([NAK]) + feed([NAK]) + feed([DLE, ord("1")]) + feed([DLE, ord("0")]),
    "dle_data_and_check": block_header() + receive_exchange(bytes([DLE, 1, 2, 3, 4, 5, 3, DLE, DLE]))
    + send_exchange(),
    "bad_check_then_good": block_header() + feed([EOT, ord("1"), ENQ])
    + feed([DLE, STX, 1, 2, 3, 4, 5, 6, 3, 7, 9, DLE, ETX]) + feed(block_frame(request(3)))
    + feed([EOT]) + send_exchange(),
    "oversized_block": block_header() + feed([EOT, ord("1"), ENQ])
    + feed(bytes([DLE, STX]) + bytes(range(1, 16)) * 14 + bytes([DLE, DLE, DLE, STX, DLE, ETX]))
    + feed(block_frame(request(3))) + feed([EOT]),
    "stray_bytes": block_header() + feed([EOT, EOT, ENQ, ord("1"), ord("0"), ord("1")])
    + feed([ord("x"), ENQ]) + feed([EOT]),
    "timeout_zero": block_header(timeout1=0) + feed([EOT]) + feed([ord("1")]) + ticks(2)
    + receive_exchange(request(3)) + send_exchange(),
    "timeout_negative": block_header(timeout1=-1, bookings=1) + receive_exchange(request(2))
    + send_exchange(False) + ticks(48),
    "timeout_expires_midblock": block_header(timeout1=2) + feed([EOT, ord("1"), ENQ])
    + feed([DLE, STX, 1, 2, 3, 4, 5, 6, 2]) + ticks(3) + send_exchange(),
    "settings_midexchange": block_header(bookings=3) + receive_exchange(request(2))
    + feed([EOT, ord("0"), ENQ]) + bytes([1, 5]) + send_exchange(),
    "partial_with_old_positions": block_header() + receive_exchange(request(4, p14=0x05, p16=0x03))
    + feed([EOT, ord("1"), ENQ]) + feed([DLE, STX, 9, 9, 9, 9, 9, 9, 4]) + ticks(48)
    + send_exchange(),
}

# ---- settings file --------------------------------------------------------------------------
DEFAULTS = bytes([0x01, 0x01, 0x80, 0x25, 0x07, 0x01, 0x00, 0xE8, 0x03, 0x00, 0x00,
                  0xE8, 0x03, 0x00, 0x00]) + bytes(40)
settings_seeds = {
    "defaults": DEFAULTS,
    "empty": b"",
    "ten_bytes": DEFAULTS[:10],
    "longer": DEFAULTS + b"\xff" * 9,
    "type9_mode2_reserved": bytes([9]) + DEFAULTS[1:15] + bytes([0x5A, 2]) + bytes(range(38)),
    "block_type": bytes([2, 0, 0x00, 0x96, 8, 2, 2, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00,
                         0x80]) + bytes(40),
}


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


write("fuzz_line", line_seeds)
write("fuzz_block", block_seeds)
write("fuzz_settings", settings_seeds)
