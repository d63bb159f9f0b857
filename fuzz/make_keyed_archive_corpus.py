#!/usr/bin/env python3
"""Writes the seed corpus of keyed_archive_fuzz: small keyed archives, binary and XML, of the forms a
plug-in sends and of the hostile forms the decoder refuses.

    python3 fuzz/make_keyed_archive_corpus.py [OUTPUT_DIR]   (default: fuzz/corpus/keyed_archive)
"""

import os
import plistlib
import sys
from plistlib import UID


class Archive:
    """A keyed archive put together object by object; each add answers the new object's UID."""

    def __init__(self):
        self.objects = ["$null"]
        self.classes = {}

    def add(self, value):
        self.objects.append(value)
        return UID(len(self.objects) - 1)

    def class_of(self, name):
        if name not in self.classes:
            self.classes[name] = self.add({"$classname": name, "$classes": [name, "NSObject"]})
        return self.classes[name]

    def obj(self, class_name, **fields):
        fields = {k.replace("_", "."): v for k, v in fields.items()}
        fields["$class"] = self.class_of(class_name)
        return self.add(fields)

    def dict(self, pairs, class_name="NSDictionary"):
        return self.obj(class_name, NS_keys=[k for k, _ in pairs], NS_objects=[v for _, v in pairs])

    def array(self, elements, class_name="NSArray"):
        return self.obj(class_name, NS_objects=list(elements))

    def frame(self, root):
        return {"$archiver": "NSKeyedArchiver", "$version": 100000, "$top": {"root": root},
                "$objects": self.objects}


def command(code):
    a = Archive()
    return a, a.dict([(a.add("FWManagerCommand"), a.add(code))], "NSMutableDictionary")


def plain_classes():
    a = Archive()
    text = a.obj("NSMutableString", NS_string="Grain \u00e9t\u00e9")
    blob = a.obj("NSData", NS_data=b"\x00\x01\xff")
    when = a.obj("NSDate", NS_time=86400.5)
    items = a.array([a.add("plain"), a.add(2.5), a.add(True), UID(0), a.add(b"raw"), when], "NSMutableArray")
    inner = a.dict([(a.add("blob"), blob), (a.obj("NSString", NS_string="n"), a.add(-3))])
    root = a.dict([(a.add("FWManagerCommand"), a.add(7)), (a.add("name"), text), (a.add("items"), items),
                   (a.add("inner"), inner), (a.add("gone"), UID(0))])
    return a, root


def shared():
    a = Archive()
    text = a.add("x" * 100)
    entry = a.dict([(a.add("text"), text)])
    return a, a.array([text] * 10 + [entry] * 5)


def doubling(levels):
    a = Archive()
    inner = a.add("leaf")
    for _ in range(levels):
        inner = a.array([inner, inner])
    return a, inner


def chain_in(a, depth):
    inner = a.array([])
    for _ in range(depth - 1):
        inner = a.array([inner])
    return inner


def chain(depth):
    a = Archive()
    return a, chain_in(a, depth)


def shared_too_deep():
    """A chain that is within the bound where it is first used and beyond it at the end of another."""
    a = Archive()
    shared = chain_in(a, 266)
    outer = shared
    for _ in range(256):
        outer = a.array([outer])
    return a, a.array([shared, outer])


def cycle():
    a = Archive()
    outer = a.dict([])
    middle = a.array([outer])
    a.objects[outer.data]["NS.keys"] = [a.add("k")]
    a.objects[outer.data]["NS.objects"] = [middle]
    return a, outer


def foreign_class():
    a = Archive()
    return a, a.array([a.obj("NSURL", NS_relative="file:///tmp")])


def string_root():
    a = Archive()
    return a, a.add("FWManagerCommand")


SEEDS = {
    "command-7": command(7),
    "command-0": command(0),
    "plain-classes": plain_classes(),
    "shared": shared(),
    "doubling-40": doubling(40),
    "chain-512": chain(512),
    "chain-513": chain(513),
    "shared-too-deep": shared_too_deep(),
    "cycle": cycle(),
    "foreign-class": foreign_class(),
    "string-root": string_root(),
}
XML_TOO = {"command-7", "plain-classes", "shared", "cycle"}


def xml_form(value):
    """The XML form has no UID type: each becomes a dictionary of the one key "CF$UID"."""
    if isinstance(value, UID):
        return {"CF$UID": value.data}
    if isinstance(value, dict):
        return {k: xml_form(v) for k, v in value.items()}
    if isinstance(value, list):
        return [xml_form(v) for v in value]
    return value


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "corpus", "keyed_archive")
    os.makedirs(out, exist_ok=True)
    for name, (archive, root) in SEEDS.items():
        frame = archive.frame(root)
        with open(os.path.join(out, name + ".binary.plist"), "wb") as f:
            f.write(plistlib.dumps(frame, fmt=plistlib.FMT_BINARY, sort_keys=False))
        if name in XML_TOO:
            with open(os.path.join(out, name + ".xml.plist"), "wb") as f:
                f.write(plistlib.dumps(xml_form(frame), fmt=plistlib.FMT_XML, sort_keys=False))


if __name__ == "__main__":
    main()
