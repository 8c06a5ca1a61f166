"""Evaluates arithmetic expressions with Python's own parser, as the reference for the
numeric entries' evaluator: "^" is power, "%" is math.fmod, and division or remainder by
zero, a non-finite result or anything Python cannot parse gives no value.

Reads one expression per line on standard input and prints, per line, the value's repr
or "none".
"""
import ast
import math
import re
import sys

CONSTANTS = {"pi": math.pi, "tau": math.tau}


def value(node):
    if isinstance(node, ast.Expression):
        return value(node.body)
    if isinstance(node, ast.Constant) and type(node.value) in (int, float):
        v = float(node.value)
        if not math.isfinite(v):  # a literal such as 1e400
            raise OverflowError
        return v
    if isinstance(node, ast.Name) and node.id in CONSTANTS:
        return CONSTANTS[node.id]
    if isinstance(node, ast.UnaryOp) and isinstance(node.op, (ast.UAdd, ast.USub)):
        v = value(node.operand)
        return v if isinstance(node.op, ast.UAdd) else -v
    if isinstance(node, ast.BinOp):
        a, b = value(node.left), value(node.right)
        if isinstance(node.op, ast.Add):
            r = a + b
        elif isinstance(node.op, ast.Sub):
            r = a - b
        elif isinstance(node.op, ast.Mult):
            r = a * b
        elif isinstance(node.op, ast.Div):
            r = a / b
        elif isinstance(node.op, ast.Mod):
            r = math.fmod(a, b)
        elif isinstance(node.op, ast.Pow):
            r = math.pow(a, b)
        else:
            raise ValueError("operator")
        if not math.isfinite(r):
            raise OverflowError
        return r
    raise ValueError("not arithmetic")


for line in sys.stdin:
    # Python refuses leading zeros in whole numbers ("04"); the value is the same without.
    text = re.sub(r"(?<![0-9.eE])0+(?=[0-9])", "", line.rstrip("\n")).replace("^", "**")
    try:
        v = value(ast.parse(text, mode="eval"))
        print(repr(v) if math.isfinite(v) else "none")
    except (SyntaxError, ValueError, ZeroDivisionError, OverflowError, RecursionError):
        print("none")
