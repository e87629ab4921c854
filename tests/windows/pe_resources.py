"""The resources of a Windows program, read from its PE resource directory as Windows's
loader and Explorer read them: each resource with its type, name and language, the icon
groups' sizes, and the version record's texts."""

import struct

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


class Resource:
    def __init__(self, kind, name, language, data):
        self.kind, self.name, self.language, self.data = kind, name, language, data

    def __repr__(self):
        return "Resource(type %s, name %s, language 0x%04x, %d bytes)" % (
            self.kind, self.name, self.language, len(self.data))


def _file_offset(data):
    """The resource directory's file offset, and a map from addresses to file offsets."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    count, = struct.unpack_from("<H", data, pe + 6)
    optional_size, = struct.unpack_from("<H", data, pe + 20)
    optional = pe + 24
    magic, = struct.unpack_from("<H", data, optional)
    directories = optional + (96 if magic == 0x10B else 112)
    address, _ = struct.unpack_from("<II", data, directories + 8 * 2)  # the resource table
    sections = []
    for index in range(count):
        header = optional + optional_size + 40 * index
        virtual_size, virtual_address, raw_size, raw_address = struct.unpack_from(
            "<IIII", data, header + 8)
        sections.append((virtual_address, max(virtual_size, raw_size), raw_address))

    def to_file(rva):
        for start, size, raw in sections:
            if start <= rva < start + size:
                return rva - start + raw
        raise ValueError("address 0x%x lies in no section" % rva)

    return (to_file(address) if address else None), to_file


def resources(data):
    """Every resource of the program, in the directory's order."""
    base, to_file = _file_offset(data)
    found = []
    if base is None:
        return found

    def name_of(field):
        if not field & 0x80000000:
            return field
        at = base + (field & 0x7FFFFFFF)
        length, = struct.unpack_from("<H", data, at)
        return data[at + 2:at + 2 + 2 * length].decode("utf-16-le")

    def walk(at, path):
        named, numbered = struct.unpack_from("<HH", data, at + 12)
        for index in range(named + numbered):
            field, target = struct.unpack_from("<II", data, at + 16 + 8 * index)
            here = path + [name_of(field)]
            if target & 0x80000000:
                walk(base + (target & 0x7FFFFFFF), here)
            elif len(here) == 3:
                rva, size = struct.unpack_from("<II", data, base + target)
                start = to_file(rva)
                found.append(Resource(here[0], here[1], here[2], data[start:start + size]))

    walk(base, [])
    return found


def icon_sizes(group, icons):
    """The sizes of an RT_GROUP_ICON (0 in its bytes stands for 256), each with the image
    data its RT_ICON holds."""
    _, kind, count = struct.unpack_from("<HHH", group, 0)
    sizes = {}
    for index in range(count):
        width, height, _, _, _, _, _, number = struct.unpack_from(
            "<BBBBHHIH", group, 6 + 14 * index)
        sizes[(width or 256, height or 256)] = icons.get(number)
    return sizes


def version_texts(record):
    """The version record's StringFileInfo, {block: {key: value}}, and its translations
    [(language, code page)]."""
    def node(at):
        length, value_length, kind = struct.unpack_from("<HHH", record, at)
        end = at + length
        key_end = at + 6
        while record[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = record[at + 6:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        if kind == 1:  # text, value_length in characters
            value = record[value_at:value_at + 2 * value_length].decode("utf-16-le")
            value_end = value_at + 2 * value_length
        else:
            value = record[value_at:value_at + value_length]
            value_end = value_at + value_length
        children, child = [], (value_end + 3) & ~3
        while child < end:
            children.append(node(child))
            child = (child + children[-1][3] + 3) & ~3
        return key, value, children, length

    texts, translations = {}, []
    _, _, top, _ = node(0)
    for key, _, children, _ in top:
        if key == "StringFileInfo":
            for block, _, strings, _ in children:
                texts[block] = {name: value.rstrip("\0") for name, value, _, _ in strings}
        elif key == "VarFileInfo":
            for name, value, _, _ in children:
                if name == "Translation":
                    translations += [struct.unpack_from("<HH", value, i)
                                     for i in range(0, len(value), 4)]
    return texts, translations
