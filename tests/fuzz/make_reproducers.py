#!/usr/bin/env python3
"""Writes the hostile archives that FuzzRegressions replays into tests/fixtures/fuzz/.

Each archive is crafted byte by byte here and shows one way in which an archive has lied to the engine or could:
the file name says which. Run it again after changing it; the archives it writes are committed.

    tests/fuzz/make_reproducers.py [FOLDER]
"""

import os
import struct
import sys
import zlib

LOCAL, CENTRAL, END = 0x04034B50, 0x02014B50, 0x06054B50
ZIP64_END, ZIP64_LOCATOR = 0x06064B50, 0x07064B50
DOS_TIME, DOS_DATE = 0x6000, 0x5021


def deflate(data):
    z = zlib.compressobj(9, zlib.DEFLATED, -15)
    return z.compress(data) + z.flush()


def local_header(name, stored, crc, size, method=0, flags=0, extra=b"", packed=None):
    packed = len(stored) if packed is None else packed
    return struct.pack("<IHHHHHIIIHH", LOCAL, 20, flags, method, DOS_TIME, DOS_DATE, crc, packed, size, len(name),
                       len(extra)) + name + extra


def central_header(name, crc, packed, size, offset, method=0, flags=0, extra=b"", disk=0, attributes=0x20,
                   made_by=20):
    return struct.pack("<IHHHHHHIIIHHHHHII", CENTRAL, made_by, 20, flags, method, DOS_TIME, DOS_DATE, crc, packed,
                       size, len(name), len(extra), 0, disk, 0, attributes, offset) + name + extra


def end_record(count, size, offset, disk=0, comment=b"", comment_length=None):
    comment_length = len(comment) if comment_length is None else comment_length
    return struct.pack("<IHHHHIIH", END, disk, disk, count, count, size, offset, comment_length) + comment


def zip64_block(*values):
    return struct.pack("<HH", 0x0001, 8 * len(values)) + b"".join(struct.pack("<Q", v) for v in values)


def zip64_end(count, size, offset, disk=0, disks_total=1, at=None):
    record = struct.pack("<IQHHIIQQQQ", ZIP64_END, 44, 45, 45, disk, disk, count, count, size, offset)
    locator = struct.pack("<IIQI", ZIP64_LOCATOR, disk, at, disks_total)
    return record + locator


class Entry:
    def __init__(self, name, data=b"", method=0, stored=None, crc=None, size=None, flags=0, local_extra=b"",
                 central_extra=b"", attributes=0x20, made_by=20):
        self.name = name
        self.data = data
        self.method = method
        self.stored = stored if stored is not None else (deflate(data) if method == 8 else data)
        self.crc = zlib.crc32(data) if crc is None else crc
        self.size = len(data) if size is None else size
        self.flags = flags
        self.local_extra = local_extra
        self.central_extra = central_extra
        self.attributes = attributes
        self.made_by = made_by


def archive(entries, central_offsets=None, trailer=None):
    """Local headers and data, then the directory; central_offsets may point entries elsewhere."""
    body, offsets = b"", []
    for e in entries:
        offsets.append(len(body))
        body += local_header(e.name, e.stored, e.crc, e.size, e.method, e.flags, e.local_extra) + e.stored
    directory = b""
    for i, e in enumerate(entries):
        offset = central_offsets[i] if central_offsets else offsets[i]
        directory += central_header(e.name, e.crc, len(e.stored), e.size, offset, e.method, e.flags,
                                    e.central_extra, attributes=e.attributes, made_by=e.made_by)
    if trailer is None:
        return body + directory + end_record(len(entries), len(directory), len(body))
    return body + directory + trailer(len(entries), len(directory), len(body))


def overlapping_entries_bomb():
    # Forty directory entries share one local header of a deflated MiB of zeros: 40 MiB from 1 KB.
    bomb = Entry(b"zeros.bin", b"\0" * (1 << 20), method=8)
    body = local_header(bomb.name, bomb.stored, bomb.crc, bomb.size, 8) + bomb.stored
    directory = b"".join(central_header(b"copy%02d.bin" % i, bomb.crc, len(bomb.stored), bomb.size, 0, 8)
                         for i in range(40))
    return body + directory + end_record(40, len(directory), len(body))


def entry_data_holding_another_local_header():
    # The stored data of the outer entry contain the whole of the inner one.
    inner = local_header(b"inner.txt", b"inner", zlib.crc32(b"inner"), 5) + b"inner"
    outer_data = b"head" + inner + b"tail"
    outer = local_header(b"outer.txt", outer_data, zlib.crc32(outer_data), len(outer_data))
    body = outer + outer_data
    inner_offset = len(outer) + 4
    directory = central_header(b"outer.txt", zlib.crc32(outer_data), len(outer_data), len(outer_data), 0)
    directory += central_header(b"inner.txt", zlib.crc32(b"inner"), 5, 5, inner_offset)
    return body + directory + end_record(2, len(directory), len(body))


def zip64_sizes_beyond_2_63():
    e = Entry(b"huge.bin", b"x" * 16, central_extra=zip64_block(0xFFFFFFFFFFFFFFF0, 0x8000000000000000))
    body = local_header(e.name, e.stored, e.crc, e.size) + e.stored
    directory = struct.pack("<IHHHHHHIIIHHHHHII", CENTRAL, 45, 45, 0, 0, DOS_TIME, DOS_DATE, e.crc, 0xFFFFFFFF,
                            0xFFFFFFFF, len(e.name), len(e.central_extra), 0, 0, 0, 0x20, 0) + e.name
    directory += e.central_extra
    return body + directory + end_record(1, len(directory), len(body))


def zip64_offset_beyond_2_63():
    name, data = b"far.txt", b"far away"
    extra = zip64_block(0x8000000000000010)
    body = local_header(name, data, zlib.crc32(data), len(data)) + data
    directory = struct.pack("<IHHHHHHIIIHHHHHII", CENTRAL, 45, 45, 0, 0, DOS_TIME, DOS_DATE, zlib.crc32(data),
                            len(data), len(data), len(name), len(extra), 0, 0, 0, 0x20, 0xFFFFFFFF) + name + extra
    return body + directory + end_record(1, len(directory), len(body))


def zip64_hostile_volume_numbers():
    # The zip64 locator claims 2^32 - 1 volumes and the entry starts on volume 0xFFFFFFFE.
    name, data = b"v.txt", b"volume"
    extra = struct.pack("<HH", 0x0001, 4) + struct.pack("<I", 0xFFFFFFFE)
    body = local_header(name, data, zlib.crc32(data), len(data)) + data
    directory = struct.pack("<IHHHHHHIIIHHHHHII", CENTRAL, 45, 45, 0, 0, DOS_TIME, DOS_DATE, zlib.crc32(data),
                            len(data), len(data), len(name), len(extra), 0, 0xFFFF, 0, 0x20, 0) + name + extra
    zip64_at = len(body) + len(directory)
    tail = zip64_end(1, len(directory), len(body), disk=0xFFFFFFFE, disks_total=0xFFFFFFFF, at=zip64_at)
    end = struct.pack("<IHHHHIIH", END, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    return body + directory + tail + end


def zip64_end_record_with_huge_counts():
    name, data = b"a.txt", b"a"
    body = local_header(name, data, zlib.crc32(data), 1) + data
    directory = central_header(name, zlib.crc32(data), 1, 1, 0)
    zip64_at = len(body) + len(directory)
    tail = zip64_end(0x7FFFFFFFFFFFFFFF, 0x7FFFFFFFFFFFFFF0, len(body), at=zip64_at)
    end = struct.pack("<IHHHHIIH", END, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    return body + directory + tail + end


def truncated_in_a_local_header():
    # No directory at all and the second local header cut off after 20 bytes: the rebuild's input.
    first = local_header(b"first.txt", b"first", zlib.crc32(b"first"), 5) + b"first"
    second = local_header(b"second.txt", b"second", zlib.crc32(b"second"), 6)
    return first + second[:20]


def local_headers_with_zip64_sizes_and_no_directory():
    data = b"streamed data"
    stored = deflate(data)
    extra = zip64_block(len(data), len(stored))
    header = struct.pack("<IHHHHHIIIHH", LOCAL, 45, 0, 8, DOS_TIME, DOS_DATE, zlib.crc32(data), 0xFFFFFFFF,
                         0xFFFFFFFF, 9, len(extra)) + b"piped.txt" + extra
    return header + stored + header[:40]


def deflated_entry_larger_than_recorded():
    data = b"\0" * (1 << 20)
    e = Entry(b"grows.bin", data, method=8, size=10, crc=zlib.crc32(data[:10]))
    return archive([e])


def extra_blocks_running_past_their_end():
    # A zip64 block announcing 24 bytes with 4 present, an AES block of 3 bytes, a Unicode path block cut short
    # and a "NUCX" block whose count runs past the block.
    blocks = struct.pack("<HH", 0x0001, 24) + b"\xff\xff\xff\xff"
    blocks_aes = struct.pack("<HH", 0x9901, 3) + b"\x02\x00A"
    unicode_path = struct.pack("<HH", 0x7075, 6) + b"\x01\x00\x00\x00\x00\x41"
    nucx = struct.pack("<HH", 0x554E, 10) + b"NUCX" + struct.pack("<i", 0x7FFFFFFF) + b"a\0"
    timestamps = struct.pack("<HH", 0x5455, 1) + b"\x07"
    ntfs = struct.pack("<HH", 0x000A, 8) + b"\0\0\0\0\x01\x00\x18\x00"
    entries = [
        Entry(b"zip64.txt", b"one", central_extra=blocks, flags=0),
        Entry(b"aes.txt", b"two", central_extra=blocks_aes, flags=1, method=99),
        Entry(b"unicode.txt", b"three", central_extra=unicode_path, made_by=0x0314),
        Entry(b"nucx.txt", b"four", central_extra=nucx),
        Entry(b"times.txt", b"five", central_extra=timestamps + ntfs, made_by=0x0314, attributes=0x81ED0000),
    ]
    return archive(entries)


def names_that_try_to_leave():
    names = [b"../up.txt", b"..\\up.txt", b"//srv/share/x.txt", b"C:\\x.txt", b"a/../../b.txt", b"nul\0byte.txt",
             b"", b"d\\e\\", b"x/a:b.txt", b"/abs.txt", b"." * 300]
    entries = [Entry(n, b"n%d" % i) for i, n in enumerate(names)]
    return archive(entries)


def symbolic_links_out_of_the_destination():
    # Unix mode 0120000 entries whose targets leave the destination, and a file below one of them.
    link = 0xA1FF0000
    entries = [
        Entry(b"up", b"../../outside", attributes=link, made_by=0x0314),
        Entry(b"abs", b"/etc", attributes=link, made_by=0x0314),
        Entry(b"abs/passwd", b"written through a link", made_by=0x0314, attributes=0x81A40000),
        Entry(b"loop", b"loop", attributes=link, made_by=0x0314),
    ]
    return archive(entries)


def one_name_many_times():
    return archive([Entry(b"same.txt", b"copy %d" % i) for i in range(50)])


def longest_names():
    # The longest name a directory record can hold (its local header names it shortly), and one of the longest
    # name a file system takes.
    body = local_header(b"n", b"long", zlib.crc32(b"long"), 4) + b"long"
    second = len(body)
    body += local_header(b"m" * 255, b"255", zlib.crc32(b"255"), 3) + b"255"
    directory = central_header(b"n" * 65535, zlib.crc32(b"long"), 4, 4, 0)
    directory += central_header(b"m" * 255, zlib.crc32(b"255"), 3, 3, second)
    return body + directory + end_record(2, len(directory), len(body))


def encryption_headers_cut_short():
    entries = [
        Entry(b"classic.txt", stored=b"\x01\x02\x03", flags=1, crc=0x12345678, size=3),
        Entry(b"aes.txt", stored=b"\x01" * 11, flags=1, method=99, crc=0, size=0,
              central_extra=struct.pack("<HH", 0x9901, 7) + b"\x02\x00AE\x03\x08\x00",
              local_extra=struct.pack("<HH", 0x9901, 7) + b"\x02\x00AE\x03\x08\x00"),
    ]
    return archive(entries)


def unsupported_methods():
    entries = [Entry(b"deflate64.bin", stored=b"\x00" * 8, method=9, size=8, crc=0),
               Entry(b"lzma.bin", stored=b"\x00" * 8, method=14, size=8, crc=0),
               Entry(b"bad-deflate.bin", stored=b"\xff" * 32, method=8, size=100, crc=0)]
    return archive(entries)


def end_record_promising_more_than_there_is():
    name, data = b"only.txt", b"only"
    body = local_header(name, data, zlib.crc32(data), 4) + data
    directory = central_header(name, zlib.crc32(data), 4, 4, 0)
    return body + directory + end_record(0xFFFF, 0xFFFFFFF0, len(body), comment=b"c", comment_length=0xFFFF)


def stray_end_record_on_a_later_disk():
    name, data = b"d.txt", b"disk"
    body = local_header(name, data, zlib.crc32(data), 4) + data
    directory = central_header(name, zlib.crc32(data), 4, 4, 0)
    return body + directory + end_record(1, len(directory), len(body), disk=3)


def stub_before_an_archive_with_data_descriptors():
    # A "JM" header in front, offsets counted from after it, sizes only in the directory and the descriptor.
    data = b"descriptor data"
    stored = deflate(data)
    header = local_header(b"classes/A.class", b"", 0, 0, 8, flags=8, packed=0)
    descriptor = struct.pack("<IIII", 0x08074B50, zlib.crc32(data), len(stored), len(data))
    body = header + stored + descriptor
    directory = central_header(b"classes/A.class", zlib.crc32(data), len(stored), len(data), 0, 8, flags=8)
    return b"JM\x01\x00" + body + directory + end_record(1, len(directory), len(body))


def two_archives_end_to_end():
    return archive([Entry(b"first.txt", b"first")]) + archive([Entry(b"second.txt", b"second")])


REPRODUCERS = {
    "overlapping-entries-bomb.zip": overlapping_entries_bomb,
    "entry-data-holding-another-local-header.zip": entry_data_holding_another_local_header,
    "zip64-sizes-beyond-2-63.zip": zip64_sizes_beyond_2_63,
    "zip64-offset-beyond-2-63.zip": zip64_offset_beyond_2_63,
    "zip64-hostile-volume-numbers.zip": zip64_hostile_volume_numbers,
    "zip64-end-record-with-huge-counts.zip": zip64_end_record_with_huge_counts,
    "truncated-in-a-local-header.zip": truncated_in_a_local_header,
    "local-headers-with-zip64-sizes-and-no-directory.zip": local_headers_with_zip64_sizes_and_no_directory,
    "deflated-entry-larger-than-recorded.zip": deflated_entry_larger_than_recorded,
    "extra-blocks-running-past-their-end.zip": extra_blocks_running_past_their_end,
    "names-that-try-to-leave.zip": names_that_try_to_leave,
    "symbolic-links-out-of-the-destination.zip": symbolic_links_out_of_the_destination,
    "one-name-many-times.zip": one_name_many_times,
    "longest-names.zip": longest_names,
    "encryption-headers-cut-short.zip": encryption_headers_cut_short,
    "unsupported-methods.zip": unsupported_methods,
    "end-record-promising-more-than-there-is.zip": end_record_promising_more_than_there_is,
    "stray-end-record-on-a-later-disk.zip": stray_end_record_on_a_later_disk,
    "stub-before-an-archive-with-data-descriptors.zip": stub_before_an_archive_with_data_descriptors,
    "two-archives-end-to-end.zip": two_archives_end_to_end,
}


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "fixtures", "fuzz")
    os.makedirs(folder, exist_ok=True)
    for name, make in REPRODUCERS.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(make())


if __name__ == "__main__":
    main()
