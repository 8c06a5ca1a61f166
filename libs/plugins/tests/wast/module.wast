;; Globals, start functions, element and data segments, validation and decoding failures.
(module
  (global $a i32 (i32.const -2))
  (global $b (mut i64) (i64.const 5))
  (global $c f32 (f32.const 1.5))
  (global $d (mut f64) (f64.const -0))
  (func (export "get_a") (result i32) (global.get $a))
  (func (export "get_b") (result i64) (global.get $b))
  (func (export "set_b") (param i64) (global.set $b (local.get 0)))
  (func (export "get_c") (result f32) (global.get $c))
  (func (export "get_d") (result f64) (global.get $d))
)
(assert_return (invoke "get_a") (i32.const -2))
(assert_return (invoke "get_b") (i64.const 5))
(assert_return (invoke "set_b" (i64.const 0x100000000)))
(assert_return (invoke "get_b") (i64.const 0x100000000))
(assert_return (invoke "get_c") (f32.const 1.5))
(assert_return (invoke "get_d") (f64.const -0))

;; The start function runs once, at instantiation, before any export.
(module
  (memory 1)
  (global $n (mut i32) (i32.const 0))
  (func $init (global.set $n (i32.add (global.get $n) (i32.const 1)))
    (i32.store8 (i32.const 3) (i32.const 9)))
  (start $init)
  (func (export "n") (result i32) (global.get $n))
  (func (export "byte") (result i32) (i32.load8_u (i32.const 3)))
)
(assert_return (invoke "n") (i32.const 1))
(assert_return (invoke "byte") (i32.const 9))

;; A start function that traps fails the instantiation.
(assert_trap (module (func $s (unreachable)) (start $s)) "unreachable")

;; Element segments fill the table; later segments overwrite earlier ones.
(module
  (type $r (func (result i32)))
  (table 3 funcref)
  (elem (i32.const 0) $one $two)
  (elem (i32.const 1) $three)
  (func $one (result i32) (i32.const 1))
  (func $two (result i32) (i32.const 2))
  (func $three (result i32) (i32.const 3))
  (func (export "at") (param i32) (result i32) (call_indirect (type $r) (local.get 0)))
)
(assert_return (invoke "at" (i32.const 0)) (i32.const 1))
(assert_return (invoke "at" (i32.const 1)) (i32.const 3))
(assert_trap (invoke "at" (i32.const 2)) "uninitialized element")

;; Segments that do not fit refuse the instantiation (and nothing is written).
(assert_unlinkable
  (module (table 1 funcref) (elem (i32.const 1) $f) (func $f))
  "elements segment does not fit")
(assert_unlinkable
  (module (memory 1) (data (i32.const 65535) "ab"))
  "data segment does not fit")
(assert_unlinkable
  (module (memory 0) (data (i32.const 0) "a"))
  "data segment does not fit")
(module (memory 0) (data (i32.const 0) ""))
(module (memory 1) (data (i32.const 65536) ""))

;; Validation.
(assert_invalid (module (func (result i32) (i64.const 0))) "type mismatch")
(assert_invalid (module (func (result i32))) "type mismatch")
(assert_invalid (module (func (i32.const 0))) "type mismatch")
(assert_invalid (module (func (i32.add (i32.const 0) (f32.const 0)) (drop))) "type mismatch")
(assert_invalid (module (func (br 1))) "unknown label")
(assert_invalid (module (func (local.get 0) (drop))) "unknown local")
(assert_invalid (module (func (call 5))) "unknown function")
(assert_invalid (module (func (global.get 0) (drop))) "unknown global")
(assert_invalid (module (global i32 (i32.const 0)) (func (global.set 0 (i32.const 1)))) "global is immutable")
(assert_invalid (module (func (i32.load (i32.const 0)) (drop))) "unknown memory")
(assert_invalid (module (memory 1) (func (i32.load align=8 (i32.const 0)) (drop))) "alignment")
(assert_invalid (module (func (call_indirect (type 0) (i32.const 0))) (type (func))) "unknown table")
(assert_invalid (module (func (result i32) (if (result i32) (i32.const 1) (then (i32.const 1))))) "type mismatch")
(assert_invalid (module (func (block (result i32) (br_table 0 1 (i32.const 0) (i32.const 0))) (drop))) "type mismatch")
(assert_invalid (module (memory 2 1)) "size minimum must not be greater than maximum")
(assert_invalid (module (memory 65537)) "memory size must be at most 65536 pages (4GiB)")
(assert_invalid (module (func $f (param i32)) (start $f)) "start function")
(assert_invalid (module (func) (export "a" (func 0)) (export "a" (func 0))) "duplicate export name")
(assert_invalid (module (global i32 (i32.add (i32.const 0) (i32.const 1)))) "constant expression required")
(assert_invalid (module (global i32 (i64.const 0))) "type mismatch")
(assert_invalid (module (memory 1) (data (i64.const 0) "")) "type mismatch")
;; Unreachable code is typed with the unknown type.
(module (func (result i32) (unreachable) (i32.add)))
(module (func (result i64) (br 0 (i64.const 1)) (i32.const 0) (drop)))

;; Decoding.
(assert_malformed (module binary "") "unexpected end")
(assert_malformed (module binary "\00asm") "unexpected end")
(assert_malformed (module binary "\00asm\02\00\00\00") "unknown binary version")
(assert_malformed (module binary "\00ASM\01\00\00\00") "magic header not detected")
(assert_malformed (module binary "\00asm\01\00\00\00" "\01\04\01\60\00") "unexpected end")
(assert_malformed (module binary "\00asm\01\00\00\00" "\0d\00") "malformed section id")
(assert_malformed
  (module binary "\00asm\01\00\00\00" "\03\02\01\00")
  "function and code section have inconsistent lengths")
(assert_malformed
  (module binary "\00asm\01\00\00\00" "\01\04\01\60\00\00" "\01\04\01\60\00\00")
  "unexpected content after last section")
(assert_malformed
  (module binary "\00asm\01\00\00\00" "\05\07\01\00\82\80\80\80\80\00")
  "integer representation too long")
(assert_malformed
  (module binary "\00asm\01\00\00\00" "\05\07\01\00\82\80\80\80\70")
  "integer too large")
(assert_malformed
  (module binary "\00asm\01\00\00\00" "\00\03\02\ff\fe")
  "malformed UTF-8 encoding")
;; An opcode of a proposal that is not accepted (SIMD's i8x16.splat) is refused.
(assert_malformed
  (module binary "\00asm\01\00\00\00"
    "\01\06\01\60\01\7f\01\7f" "\03\02\01\00" "\0a\08\01\06\00\20\00\fd\0f\0b")
  "illegal opcode")
;; A custom section may come anywhere and is skipped.
(module binary "\00asm\01\00\00\00" "\00\06\05hello" "\01\04\01\60\00\00" "\00\02\01x")
