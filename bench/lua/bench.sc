;;; The script side of the machine benchmark: one program chosen by WHICH,
;;; run COUNT times. bench/lua/run.sh fills in both and compiles it as
;;; script 1 beside the kit.
(script# 1)
(public RunBench 0)

(class Counter of Obj
	(properties
		v 0
	)
	(methods add)
	(method (add n)
		(+= v n)
		(return v))
)

(instance counter of Counter)

(procedure (Fib n)
	(if (< n 2) (return n))
	(return (+ (Fib (- n 1)) (Fib (- n 2))))
)

(procedure (Arith rounds &tmp s i j)
	(= s 0)
	(for ((= j 0)) (< j rounds) ((++ j))
		(for ((= i 0)) (< i 10000) ((++ i))
			(= s (mod (+ (* s 7) i) 1009))
		)
	)
	(return s)
)

(procedure (Sends rounds &tmp i j)
	(for ((= j 0)) (< j rounds) ((++ j))
		(for ((= i 1)) (<= i 10000) ((++ i))
			(counter add: 1)
		)
	)
	(return (counter v?))
)

(procedure (RunBench which count &tmp r k)
	(= r 0)
	(switch which
		(0 (for ((= k 0)) (< k count) ((++ k)) (= r (Fib 25))))
		(1 (= r (Arith count)))
		(2 (= r (Sends count)))
	)
	(return r)
)
