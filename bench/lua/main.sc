;;; Script 0 of the machine benchmark: runs the program and leaves its
;;; result as the quit text.
(script# 0)
(public theGame 0)
(extern
	RunBench 1 0
)
(global
	quitNow 3
	lastGlobal 99
)
(instance theGame of Game
	(method (play &tmp r [buf 20])
		(= r (RunBench WHICH COUNT))
		(Format @buf "%u" r)
		(SetQuitStr @buf)
	)
)
